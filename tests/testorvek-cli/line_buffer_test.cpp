#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testorvek-cli/line_buffer.h"

namespace {

using namespace orvek::cli;

// A console gets whole lines, never half of a double-byte character, however
// small the program's writes are.
TEST(LineBuffer, HandsOnWholeLinesAndTheRestOnAFlush) {
    std::vector<std::string> written;
    {
        LineBuffer buffer([&](std::string_view bytes) { written.emplace_back(bytes); });
        std::ostream out(&buffer);
        const std::string line = "\xb3\xc9\xb9\xa6 1\n";  // 成功 1, code page 936
        for (const char c : line) out << c;  // one byte at a time, as a table is printed
        out << "a\nb\nc";
        out << "\r[1/41] scan" << std::flush;
        out << "tail";
    }  // what is left goes out when the buffer goes
    const std::vector<std::string> expected = {"\xb3\xc9\xb9\xa6 1\n", "a\nb\n", "c\r[1/41] scan", "tail"};
    EXPECT_EQ(written, expected);
}

TEST(LineBuffer, AConsoleLineIsUtf8OrElseCodePage936) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"ok\n", u"ok\n"},
        {"\xe6\x88\x90\xe5\x8a\x9f", u"成功"},            // UTF-8
        {"\xb3\xc9\xb9\xa6", u"成功"},                    // code page 936, as --raw writes it
        {"\xf0\x9f\x93\xa6", std::u16string{0xD83D, 0xDCE6}},  // beyond the basic plane: a surrogate pair
    };
    for (const auto& c : cases) EXPECT_EQ(ConsoleText(c.bytes), c.text);
}

}  // namespace
