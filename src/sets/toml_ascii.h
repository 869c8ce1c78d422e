// A TOML text rewritten in ASCII with the same meaning, for the parser.
//
// toml++ 3.3 (Debian 12) runs into a point it marks unreachable when it asks
// whether some characters beyond ASCII are white space (U+00A1-U+0499,
// U+3001-U+325F, ...: a Chinese full stop after a value, or any such
// character in a mistyped value); a compiler may make anything of that. So
// the parser never sees such a character: in strings it becomes a \u escape
// (a literal string becomes the basic string of the same value), in comments
// an 'x', and anywhere else it is a mistake of the file, reported here with
// its place. Lines stay as they are; columns are mapped back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/result.h"

namespace orvek::sets {

struct AsciiToml {
    std::string text;
    // For each line (from 1), the original column (from 1, in characters)
    // of each column of the rewritten line.
    std::vector<std::vector<std::uint32_t>> columns;

    // The original column of a rewritten place.
    std::uint32_t OriginalColumn(std::uint32_t line, std::uint32_t column) const;
};

Result<AsciiToml> ToAsciiToml(std::string_view utf8);

}  // namespace orvek::sets
