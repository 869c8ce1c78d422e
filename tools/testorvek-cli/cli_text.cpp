#include "testorvek-cli/cli_text.h"

#include <cstdio>

#include "codec/codec.h"
#include "codec/shown_text.h"

namespace orvek::cli {

std::string OutputText(std::string_view gbk, OutputForm form) {
    if (form == OutputForm::kRaw) return std::string(gbk);
    if (form == OutputForm::kGbk) {
        // A control byte is never the second byte of a double-byte character.
        std::string shown;
        for (const char c : gbk) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\n' && c != '\r' && c != '\t') || byte == 0x7F) {
                shown += ShownByte(byte);
            } else {
                shown.push_back(c);
            }
        }
        return shown;
    }
    // A server's bytes must not drive the reader's terminal: its escape
    // sequences and other controls are shown, not obeyed; nor hide behind a
    // NUL or a byte that is no character.
    return ShownServerText(gbk, LineBreaks::kLines);
}

std::string StageLines(const std::vector<std::string>& gbkLines, long long ms, bool stamped, OutputForm form) {
    std::string text;
    for (const std::string& line : gbkLines) {
        if (stamped) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "[%6lld ms] ", ms);
            text += stamp;
        }
        text += OutputText(line, form);
        text += '\n';
    }
    return text;
}

}  // namespace orvek::cli
