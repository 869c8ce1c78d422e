// Text for the command line's outputs: the system's code page 936 shown to
// a UTF-8 reader, and stage lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reports/report_text.h"

namespace orvek::cli {

// How the system's code page 936 texts reach the reader: converted to UTF-8,
// as code page 936 (a reader whose own code page it is), or with --raw as
// the bytes they are.
enum class OutputForm { kUtf8, kGbk, kRaw };

// For a UTF-8 reader: converted, CR LF as LF, control characters shown as
// "\x1B" (a server's answer must not drive the terminal). For a reader of
// code page 936 the bytes with the same controls shown; with --raw the bytes
// as they are.
std::string OutputText(std::string_view gbk, OutputForm form);
// A stage's log lines (code page 936) for the output, one a line, each after
// the milliseconds since the exchange began when `stamped` (on a terminal).
std::string StageLines(const std::vector<std::string>& gbkLines, long long ms, bool stamped, OutputForm form);

}  // namespace orvek::cli
