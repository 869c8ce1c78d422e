#include "codec/shown_text.h"

#include "codec/codec.h"

namespace orvek {
namespace {

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// The character `bytes` make in code page 936 as UTF-8; empty when they
// make none a person could read (the converter's '?', a private-use or
// unassigned character).
std::string Decoded(std::string_view bytes) {
    char in[3] = {};
    bytes.copy(in, 2);
    char out[8];
    GbkToUtf8(in, out, sizeof out);
    const std::string_view text = out;
    if (text.empty() || text == "?") return {};
    if (text.size() == 3) {
        const auto lead = static_cast<unsigned char>(text[0]), next = static_cast<unsigned char>(text[1]);
        const unsigned codePoint = ((lead & 0x0Fu) << 12) | ((next & 0x3Fu) << 6);
        if (codePoint >= 0xE000 && codePoint <= 0xF8FF) return {};  // private use: no glyph anyone shares
    }
    return std::string(text);
}

void PutByte(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

std::string ShownServerText(std::string_view bytes, LineBreaks breaks, std::vector<std::size_t>* sourceOffsets) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    if (sourceOffsets != nullptr) sourceOffsets->clear();
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t taken = 1;
        if (byte < 0x80) {
            const bool kept = breaks != LineBreaks::kShown &&
                              (byte == '\n' || byte == '\t' || (byte == '\r' && breaks == LineBreaks::kKept));
            if (breaks == LineBreaks::kLines && byte == '\r') {
                // left out: CR LF ends a line as LF does, and a lone CR
                // (the end of a stored header) has no picture of its own
            } else if ((byte < 0x20 && !kept) || byte == 0x7F) {
                PutByte(out, byte);
            } else {
                out.push_back(static_cast<char>(byte));
            }
        } else if (IsLeadByte(byte) && i + 1 < bytes.size() && IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            const std::string character = Decoded(bytes.substr(i, 2));
            if (character.empty()) {
                PutByte(out, byte);
                PutByte(out, static_cast<unsigned char>(bytes[i + 1]));
            } else {
                out += character;
            }
            taken = 2;
        } else {
            // 0x80 (the euro sign) alone; a lead byte without its trail, or 0xFF.
            const std::string character = byte == 0x80 ? Decoded(bytes.substr(i, 1)) : std::string();
            if (character.empty()) {
                PutByte(out, byte);
            } else {
                out += character;
            }
        }
        if (sourceOffsets != nullptr) sourceOffsets->resize(out.size(), i);
        i += taken;
    }
    if (sourceOffsets != nullptr) sourceOffsets->push_back(bytes.size());
    return out;
}

}  // namespace orvek
