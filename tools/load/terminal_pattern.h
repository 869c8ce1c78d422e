// Terminal numbers for a load run from a pattern: "P{0001..2000}" gives
// P0001 to P2000 (the width of the first bound, when it begins with a
// zero, is kept), "T{1..3}X" gives T1X, T2X, T3X, and a text without braces
// is one terminal.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/result.h"

namespace orvek::load {

inline constexpr std::size_t kMostTerminals = 1'000'000;

// The terminals, or what is wrong with the pattern.
Result<std::vector<std::string>> ExpandTerminals(std::string_view pattern);

}  // namespace orvek::load
