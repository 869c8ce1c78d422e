/*
 * Collects stream output and hands it to a sink in whole lines; ConsoleText turns one such chunk
 * into UTF-16 for a console.
 */
#include "testorvek-cli/line_buffer.h"

#include "codec/codec.h"

namespace orvek::cli {

LineBuffer::int_type LineBuffer::overflow(int_type c) {
    // EOF is answered with a non-EOF value, which tells the stream the call succeeded.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (c == '\n') TakeLines();
    return c;
}

std::streamsize LineBuffer::xsputn(const char* data, std::streamsize count) {
    pending_.append(data, static_cast<std::size_t>(count));
    TakeLines();
    return count;
}

int LineBuffer::sync() {
    if (!pending_.empty()) sink_(pending_);
    pending_.clear();
    return 0;
}

void LineBuffer::TakeLines() {
    // rfind lets every complete line go in one sink call and keeps only the unfinished tail.
    const std::size_t end = pending_.rfind('\n');
    if (end == std::string::npos) return;
    sink_(std::string_view(pending_).substr(0, end + 1));
    pending_.erase(0, end + 1);
}

std::u16string ConsoleText(std::string_view bytes) {
    const std::string utf8 = IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8Text(bytes);
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte fixes the length, and the mask keeps its value bits. For example, "中" is
        // E4 B8 AD: the length is 3 and E4 & 0x0F = 4, then (4<<6)|0x38 = 0x138 and
        // (0x138<<6)|0x2D = 0x4E2D.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(length);
        // For example, U+1F600 becomes 0xF600 after the subtraction, then the pair D83D DE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(point));
        }
    }
    return text;
}

}  // namespace orvek::cli
