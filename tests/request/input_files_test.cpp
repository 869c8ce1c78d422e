/*
 * Tests reading payload and key files and writing payload files. ReadPayloadFile detects the
 * charset or is told it, converts UTF-8 to code page 936, turns a bare LF into CR LF, and applies
 * kPayloadLimit to the result. ReadKeyFile takes the first line, up to kKeyLimit bytes. Both
 * refuse anything that is not a regular file, and every error reason starts with the path in
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "codec/codec.h"
#include "typed_text.h"
#include "request/form_input.h"
#include "hostile_files.h"
#include "request/input_files.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;

// Writes in binary mode so line ends reach the file unchanged, and returns the path so a read can
// follow in the same call.
std::filesystem::path Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(PayloadFile, ReadsEitherEncodingWithTheFormsLineEndsAndLimit) {
    orvek::testing::TemporaryDirectory dir("payload");
    // fits is two bytes under the limit, so "fits\n" grows to exactly the limit once its CR is
    // added, and one more 'a' puts it over by that CR.
    const std::string fits(kPayloadLimit - 2, 'a');
    const struct {
        const char* name;
        std::string bytes;
        FileCharset charset;
        std::string payload;  // empty: refused
        bool utf8;
    } cases[] = {
        {"utf8-bom-lf", "\xEF\xBB\xBF<M>\xE4\xB8\xAD</M>\n<N/>", FileCharset::kDetect, "<M>\xD6\xD0</M>\r\n<N/>", true},
        {"gbk-crlf", "<M>\xD6\xD0</M>\r\n<N/>\r\n", FileCharset::kDetect, "<M>\xD6\xD0</M>\r\n<N/>\r\n", false},
        {"lf-gets-cr", "<A/>\n<B/>\n", FileCharset::kDetect, "<A/>\r\n<B/>\r\n", false},
        {"told-gbk", "<M>\xE4\xB8\xAD</M>", FileCharset::kGbk, "<M>\xE4\xB8\xAD</M>", false},
        {"told-utf8", "\xEF\xBB\xBF<M>\xE4\xB8\xAD</M>", FileCharset::kUtf8, "<M>\xD6\xD0</M>", true},
        // The limit counts the payload as the form holds it: after CR LF.
        {"at-the-limit", fits + "\n", FileCharset::kDetect, fits + "\r\n", false},
        {"over-by-its-cr", fits + "a\n", FileCharset::kDetect, "", false},
        {"over-the-limit", std::string(kPayloadLimit - 1, 'a') + "\xD6\xD0", FileCharset::kDetect, "", false},
        {"nul-byte", std::string("<A>\0</A>", 8), FileCharset::kDetect, "", false},
    };
    for (const auto& c : cases) {
        const auto read = ReadPayloadFile(Write(dir.path() / c.name, c.bytes), c.charset);
        if (c.payload.empty()) {
            ASSERT_TRUE(!read.ok()) << c.name;
            EXPECT_EQ(read.error().reason.find(PathUtf8(dir.path() / c.name)), 0u) << c.name;
            continue;
        }
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().reason;
        EXPECT_EQ((*read).payload, c.payload) << c.name;
        EXPECT_EQ((*read).utf8, c.utf8) << c.name;
    }
    // A file ending on a lone lead byte is still read, but it is flagged as ending in half a
    // character.
    const auto half = ReadPayloadFile(Write(dir.path() / "half", "<A>\xD6\xD0\xD6"));
    EXPECT_TRUE((*half).endsInHalfCharacter);
    EXPECT_FALSE((*ReadPayloadFile(dir.path() / "gbk-crlf")).endsInHalfCharacter);
    // 4,093 bytes plus a two-byte character make 4,095, and the reason quotes both the size and
    // the limit.
    const auto tooLong = ReadPayloadFile(dir.path() / "over-the-limit");
    EXPECT_NE(tooLong.error().reason.find("is 4095 bytes; a payload holds at most 4094"),
              std::string::npos);
    const auto missing = ReadPayloadFile(dir.path() / "missing");
    EXPECT_EQ(missing.error().reason, PathUtf8(dir.path() / "missing") + ": no such file");

    const std::string gbk = "<M>\xD6\xD0</M>\r\n";
    // The written file holds exactly the given bytes; a missing directory makes the write fail.
    ASSERT_TRUE(WritePayloadFile(dir.path() / "out.xml", gbk));
    std::ifstream in(dir.path() / "out.xml", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), gbk);
    EXPECT_FALSE(WritePayloadFile(dir.path() / "no-such-dir" / "out.xml", gbk));
}

// The key is the text before the first CR LF or LF, and an empty file gives an empty key. UTF-8 is
// converted to code page 936. A line of exactly kKeyLimit bytes is kept, and one byte more is
// refused.
TEST(KeyFile, TheFirstLineWithinTheKeysLimit) {
    orvek::testing::TemporaryDirectory dir("key");
    const struct {
        const char* name;
        std::string bytes;
        std::string key;  // "!": refused
    } cases[] = {
        {"crlf", "secret\r\nsecond line\n", "secret"},
        {"no-break", "secret", "secret"},
        {"empty", "", ""},
        {"utf8", "\xE5\xAF\x86\xE9\x92\xA5\n", "\xC3\xDC\xD4\xBF"},  // 密钥, in code page 936
        {"longest", std::string(kKeyLimit, 'k') + "\n", std::string(kKeyLimit, 'k')},
        {"too-long", std::string(kKeyLimit + 1, 'k') + "\n", "!"},
        {"one-endless-line", std::string(5000, 'k'), "!"},
    };
    for (const auto& c : cases) {
        const auto read = ReadKeyFile(Write(dir.path() / c.name, c.bytes));
        if (c.key == "!") {
            ASSERT_TRUE(!read.ok()) << c.name;
            EXPECT_NE(read.error().reason.find("longer than a key (at most 62 bytes)"),
                      std::string::npos);
        } else {
            ASSERT_TRUE(read.ok()) << c.name;
            EXPECT_EQ((*read), c.key) << c.name;
        }
    }
}

TEST(InputFiles, AnythingButARegularFileIsRefusedWithoutBeingRead) {
    orvek::testing::TemporaryDirectory dir("hostile");
    // Each hostile file has a label and the message expected after its path. A payload error must
    // start with both, while a key error is checked only for the path.
    for (const auto& hostile : orvek::testing::MakeHostileFiles(dir.path())) {
        const std::string name = PathUtf8(hostile.path);
        const auto payload = ReadPayloadFile(hostile.path);
        ASSERT_TRUE(!payload.ok()) << hostile.label;
        EXPECT_EQ(payload.error().reason.find(name + hostile.message), 0u)
            << payload.error().reason;
        const auto key = ReadKeyFile(hostile.path);
        ASSERT_TRUE(!key.ok()) << hostile.label;
        // A big file is refused as a key by its first line, whatever its size.
        EXPECT_EQ(key.error().reason.find(name), 0u) << key.error().reason;
    }
}

}  // namespace
