/*
 * Parses the Port edit's text and builds the form's two refusal messages in code page 936.
 */
#include "request/form_input.h"

namespace orvek {

const char kNotAnUnsignedNumberMessage[] =
    "\xa1\xb0\xc7\xeb\xcc\xee\xc8\xeb\xd2\xbb\xb8\xf6\xd5\xfd\xd5\xfb\xca\xfd\xa1\xa3\xa1\xb1";  // “请填入一个正整数。”

namespace {

constexpr std::size_t kLookedAt = 31;
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::uint32_t> ParseUnsignedText(std::string_view text) {
    // Bytes past the 31st are cut before any test, so anything beyond them is never seen.
    text = text.substr(0, kLookedAt);
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::size_t first = at;
    if (at < text.size() && text[at] == '+') ++at;

    const std::size_t digitsStart = at;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Clamping at one past UINT32_MAX keeps up to 31 digits from overflowing 64 bits while
        // still marking the value as too large.
        if (value > UINT32_MAX) value = UINT32_MAX + std::uint64_t{1};
    }
    if (at == digitsStart) return std::nullopt;  // no number at all
    // first points at the plus sign when there is one, so "+0" is refused while "0" and "00" read
    // as 0.
    if (value == 0 && text[first] != '0') return std::nullopt;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at != text.size()) return std::nullopt;
    // For example, " 4294967296 " reads as 4294967295.
    return static_cast<std::uint32_t>(value > UINT32_MAX ? UINT32_MAX : value);
}

std::string TooLongMessage(std::size_t limit) {
    // The limit goes in as decimal digits between two fixed code page 936 pieces.
    return "\xa1\xb0\xc7\xeb\xcc\xee\xc8\xeb\xb2\xbb\xb6\xe0\xd3\xda" + std::to_string(limit) +  // “请填入不多于
           "\xb8\xf6\xb5\xc4\xd7\xd6\xb7\xfb\xa1\xa3\xa1\xb1";                                     // 个的字符。”
}

}  // namespace orvek
