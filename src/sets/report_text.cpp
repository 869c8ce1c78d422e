#include "report_text.h"

#include <cstdio>
#include <fstream>

#include "codec.h"

namespace orvek {
namespace {

std::string ControlEscape(unsigned char c, const char* format) {
    char escaped[12];
    std::snprintf(escaped, sizeof escaped, format, c);
    return escaped;
}

// A double-quoted string as JSON and TOML both write it: the quote, the
// backslash and the common controls by their short escapes, the other
// controls (and DEL when `escapeDelete`) by `controlFormat`.
std::string Quoted(std::string_view utf8, const char* controlFormat, bool escapeDelete) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || (escapeDelete && c == 0x7F)) {
                    out += ControlEscape(static_cast<unsigned char>(c), controlFormat);
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string XmlText(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // A reader turns a bare CR into a line feed; the answer's bytes are kept.
            case '\r': out += "&#13;"; break;
            default:
                // XML 1.0 has no place for the other control characters.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out.push_back(c);
        }
    }
    return out;
}

std::string JsonText(std::string_view utf8) { return Quoted(utf8, "\\u%04x", false); }

// TOML allows no DEL in a basic string either.
std::string TomlText(std::string_view utf8) { return Quoted(utf8, "\\u%04X", true); }

bool CanWrite(const std::string& utf8Path) {
    return static_cast<bool>(std::ofstream(Utf8Path(utf8Path), std::ios::binary | std::ios::app));
}

bool WriteTextFile(const std::string& utf8Path, std::string_view text) {
    std::ofstream file(Utf8Path(utf8Path), std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace orvek
