// Tests state expected texts in UTF-8 (readable) and compare them with the
// program's code page 936 bytes through these conversions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codec.h"

namespace orvek::testing {

inline std::string Gbk(std::string_view utf8) {
    const std::string text(utf8);
    std::vector<char> out(text.size() + 1);
    return Utf8ToGbk(text.c_str(), out.data(), out.size());
}

inline std::string Utf8(std::string_view gbk) {
    const std::string text(gbk);
    std::vector<char> out(3 * text.size() + 1);
    return GbkToUtf8(text.c_str(), out.data(), out.size());
}

}  // namespace orvek::testing
