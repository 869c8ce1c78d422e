#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "exact_text.h"

namespace {

using orvek::testing::ExactText;

constexpr char kCanary = '\x5A';

// Encodes into a buffer larger than `capacity`, and checks that nothing
// beyond `capacity` was written.
std::string Encode(const std::string& text, int capacity) {
    const ExactText source(text);
    std::vector<char> out(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 16, kCanary);
    const char* result = orvek::FormUrlEncode(source.get(), out.data(), capacity);
    EXPECT_EQ(result, out.data());
    for (std::size_t i = static_cast<std::size_t>(capacity > 0 ? capacity : 0); i < out.size(); ++i) {
        EXPECT_EQ(out[i], kCanary) << "byte " << i << " written beyond capacity " << capacity;
    }
    return std::string(out.data(), strnlen(out.data(), out.size()));
}

int Room(const std::string& text) { return static_cast<int>(3 * text.size() + 1); }

TEST(FormUrlEncode, EncodesByItsOwnByteClasses) {
    const struct {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"0123456789", "0123456789"},
        {"AZaz", "AZaz"},
        {"\\]^_`", "\\]^_`"},  // 0x5C-0x60 are kept
        {"[", "%5b"},
        {"~", "%7e"},
        {".", "%2e"},
        {" ", "%20"},  // never '+'
        {"-*{|}<>/=&%+", "%2d%2a%7b%7c%7d%3c%3e%2f%3d%26%25%2b"},
        {"\x7f\x01\t", "%7f%01%09"},
        {"\xD6\xD0", "%d6%d0"},
        {"\x81" "A", "%81%41"},  // the trail byte is encoded even when it is a letter
        {"\xE4\xB8\xAD" "a", "%e4%b8%ad%61"},  // UTF-8 is paired by the same rule
        {"<OP>0</OP>\r\n", "%3cOP%3e0%3c%2fOP%3e%0d%0a"},
        {"ab\xC8", "ab%c8"},  // a final lead byte: no partner, no read past the end
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.text, Room(c.text)), c.encoded) << c.text;
}

TEST(FormUrlEncode, NeedsThreeBytesPerBytePlusTerminator) {
    const struct {
        std::string text;
        int capacity;
        std::string encoded;
    } cases[] = {
        {"", 1, ""},
        {"abc", 10, "abc"},  // 3n+1 even though every byte is kept
        {"abc", 9, ""},      // one byte less: empty
        {"<>", 7, "%3c%3e"},
        {"<>", 6, ""},
        {"\xD6\xD0", 7, "%d6%d0"},
        {"\xD6\xD0", 6, ""},
        {std::string(2729, 'x'), 8188, std::string(2729, 'x')},
        {std::string(2730, 'x'), 8190, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.text, c.capacity), c.encoded) << c.text.size() << " bytes, capacity " << c.capacity;
    }
}

TEST(FormUrlEncode, CapacityBelowOneLeavesOutputUntouched) {
    for (int capacity : {0, -1, -2147483647 - 1}) {
        char out[4] = {kCanary, kCanary, kCanary, kCanary};
        orvek::FormUrlEncode("abc", out, capacity);
        EXPECT_EQ(std::string(out, 4), std::string(4, kCanary)) << capacity;
    }
}

std::ptrdiff_t Find(const std::string& text, const std::string& pattern) {
    const ExactText t(text), p(pattern);
    const char* found = orvek::FindNoCase(t.get(), p.get());
    return found == nullptr ? -1 : found - t.get();
}

TEST(FindNoCase, FindsAtCharacterBoundariesIgnoringAsciiCase) {
    const std::string lengthField = "Content-Length: ";
    const struct {
        std::string text;
        std::string pattern;
        std::ptrdiff_t at;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\ncontent-length: 3\r\n", lengthField, 17},
        {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 3\r\n", lengthField, 17},
        {"Content-Length:3\r\n", lengthField, -1},
        {"abc", "", 0},
        {"", "", 0},
        {"ab", "abc", -1},
        {"xxABCxx", "abc", 2},
        {"\x81\x61", "\x81\x61", 0},
        {"\x81\x61", "\x81\x41", -1},        // the trail byte is not case-folded
        {"\x81\x41", "A", -1},               // a trail byte is no place to start
        {"\x81\x41", "a", -1},
        {"\x81\x41" "A", "a", 2},
        {"\x81\x41" "x\x81", "x\x81", -1},   // final lead byte of the pattern
        {"zx\x81\x41", "x\x81", -1},
        {"ab\x81", "b\x81", -1},             // text ending in a lead byte
        {"ab\x81", "\x81", -1},
        {"\xD6\xD0" "Content-Length: 9", lengthField, 2},
        {"\xD6" "Content-Length: 9", lengthField, -1},  // 'C' is the trail byte of D6
    };
    for (const auto& c : cases) EXPECT_EQ(Find(c.text, c.pattern), c.at) << c.text << " / " << c.pattern;
}

TEST(FindNoCase, PatternsOf512BytesOrMoreAreNeverFound) {
    const std::string p511(511, 'q');
    const std::string p512(512, 'q');
    const std::string text = "xy" + std::string(600, 'Q');
    EXPECT_EQ(Find(text, p511), 2);
    EXPECT_EQ(Find(text, p512), -1);
    EXPECT_EQ(Find(p511, p511), 0);
}

TEST(WholeCharacterPrefix, NeverEndsInsideADoubleByteCharacter) {
    const struct {
        std::string text;
        std::size_t limit, length;
    } cases[] = {
        {"abc", 5, 3},
        {"abc", 2, 2},
        {"\xD6\xD0\xD6\xD0", 3, 2},
        {"\xD6\xD0\xD6\xD0", 4, 4},
        {"a\xD6\xD0", 2, 1},
        {"ab\xD6", 10, 2},  // a lead byte without its trail byte
        {"", 4, 0},
        {"x", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(orvek::WholeCharacterPrefix(c.text, c.limit), c.length) << c.text;
}

TEST(TextToInteger, ReadsLikeAtoiAndSaturates) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"1", 1},
        {" 7abc", 7},
        {"\r\n\t\v\f 5 ok", 5},
        {"+3", 3},
        {"-2", -2},
        {"-0", 0},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"6badness", 6},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"18446744073709551616", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(orvek::TextToInteger(c.text), c.value) << '"' << c.text << '"';
    // The reading that tells "no number" from 0.
    for (const char* none : {"", "abc", "- 5", " \r\n", "+"}) EXPECT_FALSE(orvek::ReadInteger(none)) << none;
    EXPECT_EQ(orvek::ReadInteger("-0"), 0);
    EXPECT_EQ(orvek::ReadInteger(" 7abc"), 7);
}

TEST(TextFileToGbk, ReadsUtf8WhenMarkedOrWellFormedAndElseCodePage936) {
    const struct {
        std::string bytes;
        bool utf8;
        std::string gbk;
    } cases[] = {
        {"<OP>0</OP>", false, "<OP>0</OP>"},                                            // ASCII: the same either way
        {"\xEF\xBB\xBF<OP>0</OP>", true, "<OP>0</OP>"},                                // the mark is dropped
        {"<M>\xE4\xB8\xAD\xE6\x96\x87</M>", true, "<M>\xD6\xD0\xCE\xC4</M>"},          // 中文 in UTF-8
        {"<M>\xD6\xD0\xCE\xC4</M>", false, "<M>\xD6\xD0\xCE\xC4</M>"},                  // 中文 in code page 936
        {"\xC0\xAF", false, "\xC0\xAF"},                                                // an overlong form is no UTF-8
        {"\xED\xA0\x80", false, "\xED\xA0\x80"},                                        // nor is a surrogate
        {"\xF4\x90\x80\x80", false, "\xF4\x90\x80\x80"},                                // nor beyond U+10FFFF
        {"\xE4\xB8", false, "\xE4\xB8"},                                                // nor a sequence cut short
    };
    for (const auto& c : cases) {
        bool utf8 = !c.utf8;
        EXPECT_EQ(orvek::TextFileToGbk(c.bytes, &utf8), c.gbk);
        EXPECT_EQ(utf8, c.utf8);
    }
}

}  // namespace

namespace {

// Every length's padding and every byte value come back as they went; text
// that is not base64 is refused rather than half read.
TEST(Base64, RoundTripsAnyBytesAndRefusesWhatIsNotBase64) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 256u}) {
        const std::string bytes = all.substr(0, length);
        EXPECT_EQ(orvek::FromBase64(orvek::Base64(bytes)), bytes) << length;
    }
    EXPECT_EQ(orvek::Base64("\xcf\xd6\xbd\xf0"), "z9a98A==");
    for (const char* bad : {"z9a98A=", "z9a9=A==", "z9a98===", "z9a98A=A", "z9a9 8A=", "====", "z9a98A==z9a9"}) {
        EXPECT_EQ(orvek::FromBase64(bad), std::nullopt) << bad;
    }
}

}  // namespace
