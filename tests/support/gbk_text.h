// Tests state expected texts in UTF-8 (readable) and compare them with the
// program's code page 936 bytes through these conversions.
#pragma once

#include <string>
#include <string_view>

#include "codec/codec.h"

namespace orvek::testing {

inline std::string Gbk(std::string_view utf8) { return Utf8ToGbkText(utf8); }
inline std::string Utf8(std::string_view gbk) { return GbkToUtf8Text(gbk); }
inline std::string Utf8(const GbkText& gbk) { return ToUtf8(gbk).bytes(); }

}  // namespace orvek::testing
