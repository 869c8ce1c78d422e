/*
 * Expands a terminal pattern into names. The pattern's shape is checked first, then the bounds are
 * parsed, and the count is capped before anything is allocated.
 */
#include "load/terminal_pattern.h"

#include <charconv>

namespace orvek::load {

Result<std::vector<std::string>> ExpandTerminals(std::string_view pattern) {
    const std::size_t open = pattern.find('{');
    if (open == std::string_view::npos) {
        // Without a '{', the whole text is the single terminal, unless it is empty or has a stray
        // '}'.
        if (pattern.find('}') != std::string_view::npos) return Error{std::string("a '}' without its '{'")};
        if (pattern.empty()) return Error{std::string("an empty terminal number")};
        return std::vector<std::string>{std::string(pattern)};
    }
    const std::size_t close = pattern.find('}', open);
    const std::size_t dots = pattern.find("..", open);
    // '}' is searched only after '{', and ".." must lie inside the braces; "P{1}" is rejected
    // here.
    if (close == std::string_view::npos || dots == std::string_view::npos || dots > close) {
        return Error{std::string("a range is written {FIRST..LAST}, e.g. P{0001..2000}")};
    }
    // Any brace after the first '}' is rejected, e.g. "A{1..2}B{3..4}".
    if (pattern.find_first_of("{}", close + 1) != std::string_view::npos) return Error{std::string("one range at most")};
    const std::string_view first = pattern.substr(open + 1, dots - open - 1);
    const std::string_view last = pattern.substr(dots + 2, close - dots - 2);
    const auto number = [](std::string_view text, unsigned long long* value) {
        // Nine digits at most keeps bounds below 10^9, so to - from + 1 cannot overflow.
        // from_chars must consume the whole text, so "+1", "-1" and "1a" are refused.
        if (text.empty() || text.size() > 9) return false;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
        return error == std::errc() && end == text.data() + text.size();
    };
    unsigned long long from = 0, to = 0;
    if (!number(first, &from) || !number(last, &to)) return Error{std::string("the bounds of a range are whole numbers")};
    if (to < from) return Error{std::string("the range runs from the smaller number to the larger")};
    if (to - from + 1 > kMostTerminals) return Error{std::string("at most 1,000,000 terminals")};
    // Padding applies only when the first bound starts with '0' and has more than one digit:
    // "0001" pads 7 to "0007". Longer numbers are not cut: {098..100} gives 098, 099, 100.
    const std::size_t width = first.size() > 1 && first[0] == '0' ? first.size() : 0;
    const std::string_view before = pattern.substr(0, open), after = pattern.substr(close + 1);
    std::vector<std::string> terminals;
    terminals.reserve(static_cast<std::size_t>(to - from + 1));
    for (unsigned long long n = from; n <= to; ++n) {
        std::string digits = std::to_string(n);
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        terminals.push_back(std::string(before) + digits + std::string(after));
    }
    return terminals;
}

}  // namespace orvek::load
