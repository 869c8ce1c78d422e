#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

std::string Hex(const std::string& bytes) {
    char out[33];
    return orvek::Md5HexDigest(bytes.data(), static_cast<std::uint32_t>(bytes.size()), out);
}

TEST(Md5HexDigest, ReproducesTheRfc1321Suite) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5HexDigest, HashesExactlyCountBytesWhateverTheirValue) {
    const char bytes[] = "abc\0xyz";
    char out[33];
    // The bytes after the count are not zero and must not matter.
    EXPECT_STREQ(orvek::Md5HexDigest(bytes, 3, out), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_STREQ(orvek::Md5HexDigest(bytes, 0, out), "d41d8cd98f00b204e9800998ecf8427e");
    // A zero byte inside the count is hashed, not taken as the end.
    EXPECT_STREQ(orvek::Md5HexDigest(bytes, 7, out), "75f3863a2e386dbddc59fbdb1ca41944");
    // Bytes of 0x80 and above are hashed as they are ("中" in GBK is D6 D0).
    EXPECT_EQ(Hex("\xD6\xD0"), "5301da37e5ffca1823a5cef67488d4bf");
    std::string high;
    for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
    EXPECT_EQ(Hex(high), "16f404156c0500ac48efa2d3abc5fbcf");
}

TEST(Md5HexDigest, MillionLetterA) {
    EXPECT_EQ(Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

// Whatever the chunking, the incremental context gives the one-shot digest:
// this walks every fill level of the block buffer and both padding branches.
TEST(Md5Context, ChunkedUpdatesMatchOneShot) {
    std::string message;
    for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>(i * 37 + 11));
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
        const std::string part = message.substr(0, length);
        const std::string expected = Hex(part);
        for (std::size_t chunk = 1; chunk <= 70; ++chunk) {
            orvek::Md5Context context;
            orvek::Md5Init(context);
            for (std::size_t at = 0; at < part.size(); at += chunk) {
                const std::size_t n = std::min(chunk, part.size() - at);
                orvek::Md5Update(context, part.data() + at, static_cast<std::uint32_t>(n));
            }
            orvek::Md5Final(context);
            char hex[33];
            for (int w = 0; w < 4; ++w) {
                for (int b = 0; b < 4; ++b) {
                    std::snprintf(hex + 8 * w + 2 * b, 3, "%02x", (context.state[w] >> (8 * b)) & 0xFF);
                }
            }
            ASSERT_EQ(std::string(hex), expected) << "length " << length << " chunk " << chunk;
        }
    }
}

}  // namespace
