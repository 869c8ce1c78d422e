// Tests state the bytes they expect plainly; the program's code page 936
// texts are typed. These let a test compare and print the two.
#pragma once

#include <ostream>
#include <string_view>

#include "codec/text_kinds.h"

namespace orvek {

inline bool operator==(const GbkText& text, std::string_view bytes) { return text.view() == bytes; }
inline void PrintTo(const GbkText& text, std::ostream* out) { *out << '"' << text.bytes() << '"'; }

}  // namespace orvek
