/*
 * Tests the parsing and messages used when form fields are read. ParseUnsignedText accepts the
 * text a port edit box takes, and the too-long message quotes the field's limit in decimal.
 */
#include <gtest/gtest.h>

#include <string>

#include "request/form_input.h"
#include "gbk_text.h"

namespace {

using namespace orvek;

// Spaces and tabs around the number are skipped, one '+' is allowed before a non-zero value, and
// values past the uint32 range read as its largest value. Only the first 31 bytes are read: "80"
// plus 29 spaces puts the 'x' 32nd, where it goes unseen, while with 28 spaces it is 31st and
// refused. A newline is not skipped, and full-width digits are refused.
TEST(ParseUnsignedText, AcceptsWhatThePortEditTakes) {
    const struct {
        std::string text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"80", 80u},
        {"  8080\t ", 8080u},
        {"+443", 443u},
        {"0", 0u},
        {" \t0 ", 0u},
        {"007", 7u},
        {"65536", 65536u},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},  // too large reads as the largest
        {"99999999999999999999999", 4294967295u},
        {"80" + std::string(29, ' ') + "x", 80u},  // only 31 bytes are looked at
        {"80" + std::string(28, ' ') + "x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"+0", std::nullopt},  // zero must start with the digit 0
        {"+", std::nullopt},
        {"+ 5", std::nullopt},
        {"++5", std::nullopt},
        {"8o", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"\n80", std::nullopt},
        {"\xA3\xB8\xA3\xB0", std::nullopt},  // full-width digits
    };
    for (const auto& c : cases) EXPECT_EQ(ParseUnsignedText(c.text), c.value) << '"' << c.text << '"';
}

// The limit is written into the quoted message in decimal, whatever its width.
TEST(FormMessages, QuoteTheLimitInTheTooLongMessage) {
    EXPECT_EQ(orvek::testing::Utf8(TooLongMessage(62)), "“请填入不多于62个的字符。”");
    EXPECT_EQ(orvek::testing::Utf8(TooLongMessage(4094)), "“请填入不多于4094个的字符。”");
    EXPECT_EQ(orvek::testing::Utf8(kNotAnUnsignedNumberMessage), "“请填入一个正整数。”");
}

}  // namespace
