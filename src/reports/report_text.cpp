#include "reports/report_text.h"

#include <cstdio>
#include <fstream>

#include "codec/codec.h"
#include "codec/owner_only.h"

namespace orvek {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// for a byte that starts none (a name in another encoding, a cut sequence).
std::size_t SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5                  ? 4
                                                                        : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
    return length;
}

std::string ControlEscape(unsigned char c, const char* format) {
    char escaped[12];
    std::snprintf(escaped, sizeof escaped, format, c);
    return escaped;
}

// A double-quoted string as JSON and TOML both write it: the quote, the
// backslash and the common controls by their short escapes, the other
// controls (and DEL when `escapeDelete`) by `controlFormat`.
std::string Quoted(std::string_view text, const char* controlFormat, bool escapeDelete) {
    std::string out = "\"";
    const std::string utf8 = ShownAsUtf8(text, false);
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

std::string ShownByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

std::string ShownAsUtf8(std::string_view bytes, bool escapeControls, bool keepLineBreaks) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = SequenceLength(bytes);
        const auto lead = static_cast<unsigned char>(bytes[0]);
        if (length == 0) {
            out += ShownByte(lead);
            bytes.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = bytes.substr(0, length);
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0;
        const bool kept = keepLineBreaks && (lead == '\n' || lead == '\t');
        const bool control = (length == 1 && (lead < 0x20 || lead == 0x7F) && !kept) || c1;
        if (sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF") {
            out += "\xEF\xBF\xBD";  // U+FFFE and U+FFFF are no characters: the replacement character
        } else if (escapeControls && control) {
            for (const char c : sequence) out += ShownByte(static_cast<unsigned char>(c));
        } else {
            out.append(sequence);
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string XmlText(std::string_view text) {
    std::string out;
    for (const char c : ShownAsUtf8(text, false)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // A reader turns a bare CR into a line feed; the answer's bytes are kept.
            case '\r': out += "&#13;"; break;
            default:
                // XML 1.0 has no place for the other control characters: shown as their bytes.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
                    out.push_back(c);
                } else {
                    out += ShownByte(static_cast<unsigned char>(c));
                }
        }
    }
    return out;
}

std::string JsonText(std::string_view utf8) { return Quoted(utf8, "\\u%04x", false); }

// TOML allows no DEL in a basic string either.
std::string TomlText(std::string_view utf8) { return Quoted(utf8, "\\u%04X", true); }

bool CanWrite(const std::string& utf8Path) {
    CreateOwnerOnly(Utf8Path(utf8Path));
    return static_cast<bool>(std::ofstream(Utf8Path(utf8Path), std::ios::binary | std::ios::app));
}

bool WriteTextFile(const std::string& utf8Path, std::string_view text) {
    return WriteTextFile(utf8Path, std::span(&text, 1));
}

bool WriteTextFile(const std::string& utf8Path, std::span<const std::string_view> pieces) {
    CreateOwnerOnly(Utf8Path(utf8Path));
    std::ofstream file(Utf8Path(utf8Path), std::ios::binary | std::ios::trunc);
    for (const std::string_view piece : pieces) file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace orvek
