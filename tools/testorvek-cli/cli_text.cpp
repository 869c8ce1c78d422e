#include "cli_text.h"

#include <cstdio>

#include "codec.h"

namespace orvek::cli {

std::string OutputText(std::string_view gbk, bool utf8) {
    if (!utf8) return std::string(gbk);
    const std::string text = GbkToUtf8Text(gbk);
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF as LF; a lone CR (the end of a stored header) has no picture of its own.
        if (text[i] == '\r') continue;
        lines.push_back(text[i]);
    }
    // A server's bytes must not drive the reader's terminal: its escape
    // sequences and other controls are shown, not obeyed.
    return ShownAsUtf8(lines, true);
}

std::string StageLines(const std::vector<std::string>& gbkLines, long long ms, bool stamped, bool utf8) {
    std::string text;
    for (const std::string& line : gbkLines) {
        if (stamped) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "[%6lld ms] ", ms);
            text += stamp;
        }
        text += OutputText(line, utf8);
        text += '\n';
    }
    return text;
}

}  // namespace orvek::cli
