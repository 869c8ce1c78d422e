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
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;  // CR LF -> LF
        lines.push_back(text[i]);
    }
    return lines;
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
