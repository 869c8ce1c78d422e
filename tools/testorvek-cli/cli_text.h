// Text for the command line's outputs: the system's code page 936 shown to
// a UTF-8 reader, and stage lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report_text.h"

namespace orvek::cli {

// For a UTF-8 reader: converted, CR LF as LF, control characters shown as
// "\x1B" (a server's answer must not drive the terminal). Otherwise (--raw,
// or a reader of code page 936) the bytes as they are.
std::string OutputText(std::string_view gbk, bool utf8);
// A stage's log lines (code page 936) for the output, one a line, each after
// the milliseconds since the exchange began when `stamped` (on a terminal).
std::string StageLines(const std::vector<std::string>& gbkLines, long long ms, bool stamped, bool utf8);

}  // namespace orvek::cli
