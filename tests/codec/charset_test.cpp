#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fstream>

#include "codec/codec.h"
#include "exact_text.h"
#include "temporary_directory.h"

namespace {

using orvek::testing::ExactText;

constexpr char kCanary = '\x5A';
const std::string kZhongGbk = "\xD6\xD0";         // 中
const std::string kZhongUtf8 = "\xE4\xB8\xAD";

using Converter = char* (*)(const char*, char*, std::size_t);

// Converts into a buffer larger than `capacity` and checks that the output
// is terminated within capacity, zero up to capacity, untouched beyond it.
std::string Convert(Converter convert, const std::string& text, std::size_t capacity) {
    const ExactText source(text);
    std::vector<char> out(capacity + 16, kCanary);
    EXPECT_EQ(convert(source.get(), out.data(), capacity), out.data());
    for (std::size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], kCanary) << "beyond capacity at " << i;
    if (capacity == 0) return {};
    const std::size_t length = strnlen(out.data(), capacity);
    EXPECT_LT(length, capacity) << "not terminated within capacity";
    for (std::size_t i = length; i < capacity; ++i) EXPECT_EQ(out[i], '\0') << "no zero fill at " << i;
    return std::string(out.data(), length);
}

std::string ToUtf8(const std::string& text, std::size_t capacity = 8190) {
    return Convert(orvek::GbkToUtf8, text, capacity);
}
std::string ToGbk(const std::string& text, std::size_t capacity = 8190) {
    return Convert(orvek::Utf8ToGbk, text, capacity);
}

// What the Windows converter makes of each case; the same table runs on the
// Linux build, so a payload signs the same on both systems.
TEST(GbkToUtf8, DecodesAsTheWindowsConverterDoes) {
    const struct {
        std::string gbk;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {"plain <OP>0</OP>\r\n ASCII", "plain <OP>0</OP>\r\n ASCII"},
        {kZhongGbk, kZhongUtf8},
        {"\xB2\xDD\xC7\xA9", "\xE8\x8D\x89\xE7\xAD\xBE"},  // 草签
        {"\x80", "\xE2\x82\xAC"},                           // the euro sign of code page 936
        {"\xFF" "a", "\xEF\xA3\xB5" "a"},                    // not a lead byte: U+F8F5
        {"a\xD6", "a?"},                                    // lead byte at the end
        {"\xAA\xA1", "\xEE\x80\x80"},                       // first user-defined pair: U+E000
        {"\xFE\xFE", "\xEE\x93\x85"},                       // last of the second block: U+E4C5
        {"\xA1\x40", "\xEE\x93\x86"},                       // third block: U+E4C6
        {"\xA2\xE3" "b", "\xEE\x9D\xAC" "b"},               // a hole of the table: U+E76C
        {"\x81\x7F" "c", "?c"},                              // a byte that cannot trail
        {"\x81<OP>", "?OP>"},                               // a lead byte takes the next byte with it
        {"\x80\x81\x3C", "\xE2\x82\xAC?"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToUtf8(c.gbk), c.utf8) << c.gbk;
}

TEST(GbkToUtf8, LongTextsKeepACharacterThatStraddlesAKilobyte) {
    // 1023 to 1025 bytes, with a double-byte character across the 1024th.
    for (std::size_t length : {1023u, 1024u, 1025u}) {
        const std::string gbk = std::string(length - 3, 'a') + kZhongGbk + "z";
        EXPECT_EQ(ToUtf8(gbk), std::string(length - 3, 'a') + kZhongUtf8 + "z") << length;
    }
    // The longest payload the form takes, all Chinese: 4094 bytes to 6141.
    std::string gbk, utf8;
    for (int i = 0; i < 2047; ++i) gbk += kZhongGbk, utf8 += kZhongUtf8;
    EXPECT_EQ(ToUtf8(gbk, 8190), utf8);
}

TEST(GbkToUtf8, CutsAtACharacterBoundaryWhenCapacityIsShort) {
    const std::string two = kZhongGbk + kZhongGbk;
    EXPECT_EQ(ToUtf8(two, 7), kZhongUtf8 + kZhongUtf8);
    EXPECT_EQ(ToUtf8(two, 6), kZhongUtf8);
    EXPECT_EQ(ToUtf8(two, 4), kZhongUtf8);
    EXPECT_EQ(ToUtf8(two, 3), "");
    EXPECT_EQ(ToUtf8(two, 1), "");
    EXPECT_EQ(ToUtf8(two, 0), "");
}

TEST(Utf8ToGbk, EncodesAsTheWindowsConverterDoes) {
    const struct {
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"", ""},
        {"ascii only", "ascii only"},
        {kZhongUtf8 + "a", kZhongGbk + "a"},
        {"\xE2\x80\x9C\xE7\x8E\xB0\xE9\x87\x91\xE2\x80\x9D", "\xA1\xB0\xCF\xD6\xBD\xF0\xA1\xB1"},  // “现金”
        {"\xE2\x82\xAC", "\x80"},         // the euro sign
        {"\xEE\x80\x80", "\xAA\xA1"},     // private use: back to its user-defined pair
        {"\xEF\xA3\xB5", "\xFF"},
        {"\xC3\x80", "\xA8\xA4"},         // best fit: A with grave as a with grave
        {"\xC2\xAA", "a"},                // best fit: feminine ordinal as a
        {"\xF0\x9F\x98\x80!", "?" "?!"},   // an emoji: two UTF-16 units, neither in GBK
        {"\xF3\xA0\x80\x80<", "?" "?<"},  // a language tag: not dropped
        {"\xC3(", "?("},                   // malformed sequence
        {"\x80x", "?x"},                   // lone continuation byte
        {"\xED\xA0\x80z", "??z"},          // encoded surrogate
        {"a\xE4\xB8", "a?"},              // truncated at the end
        {"\xF0\x01", "?"},                // cut short by the end: swallows the rest
        {"\xF0\x01\x02\x03" "b", "?\x01\x02\x03" "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToGbk(c.utf8), c.gbk) << c.utf8;
}

TEST(Utf8ToGbk, NeverEndsInHalfACharacter) {
    const std::string two = kZhongUtf8 + kZhongUtf8;
    EXPECT_EQ(ToGbk(two, 5), kZhongGbk + kZhongGbk);
    EXPECT_EQ(ToGbk(two, 4), kZhongGbk);
    EXPECT_EQ(ToGbk(two, 2), "");
    EXPECT_EQ(ToGbk(two, 0), "");
}

TEST(WholeTextConversions, KeepEveryCharacterAndStopAtAZeroByte) {
    std::string gbk, utf8;
    for (int i = 0; i < 3000; ++i) gbk += kZhongGbk, utf8 += kZhongUtf8;  // beyond any fixed buffer
    EXPECT_EQ(orvek::GbkToUtf8Text(gbk), utf8);
    EXPECT_EQ(orvek::Utf8ToGbkText(utf8), gbk);
    EXPECT_EQ(orvek::GbkToUtf8Text(std::string(1000, '\xFF')).size(), 3000u);  // each a private-use character
    EXPECT_EQ(orvek::GbkToUtf8Text(std::string("a\0b", 3)), "a");
    EXPECT_EQ(orvek::Utf8ToGbkText(std::string("a\0b", 3)), "a");
}

TEST(CodePage936, RoundTripsEveryMappedDoubleByteCharacter) {
    // Every lead/trail pair comes back unchanged, the unassigned ones through
    // the private use area; this catches a reverse converter that disagrees
    // with the forward one.
    int mapped = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
            char utf8[8], back[8];
            orvek::GbkToUtf8(gbk.c_str(), utf8, sizeof utf8);
            if (std::string(utf8) == "?") continue;
            ++mapped;
            orvek::Utf8ToGbk(utf8, back, sizeof back);
            ASSERT_EQ(std::string(back), gbk) << std::hex << lead << ' ' << trail;
        }
    }
    EXPECT_EQ(mapped, 126 * 190);
}

TEST(Utf8Path, NamesAFileWithChineseLetters) {
    // A narrow path would be read in the ANSI code page on Windows and name
    // some other file, or none.
    orvek::testing::TemporaryDirectory directory("orvek-path");
    const std::filesystem::path file = directory.path() / orvek::Utf8Path("载荷 文件.xml");
    std::ofstream(file, std::ios::binary) << "x";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    EXPECT_EQ(names, std::vector<std::string>{"载荷 文件.xml"});
    EXPECT_TRUE(std::filesystem::exists(orvek::Utf8Path(std::string(
        reinterpret_cast<const char*>(file.u8string().c_str())))));
}

}  // namespace
