// The message log's edit: the log's text shown as lines, the newest in sight
// unless the user has scrolled up to read.
#pragma once

#include <string_view>

class QPlainTextEdit;

namespace orvek {

// Shows `gbk` (code page 936, CR LF breaks) in `edit`.
void ShowLogText(QPlainTextEdit* edit, std::string_view gbk);

}  // namespace orvek
