/*
 * Reads a payload file into the form's encoding and line ends, trimmed to whole characters within
 * the payload limit, and writes a payload back byte for byte. FormLineEnds turns each lone LF into
 * CR LF; ReadPayloadFile applies it after converting the text and then cuts the result.
 */
#include "payload_file.h"

#include <fstream>
#include <iterator>

#include "codec.h"
#include "form_input.h"

namespace orvek {

std::string FormLineEnds(std::string_view text) {
    std::string out;
    // Leaves room for some added CRs, so that a few inserted bytes need no regrowth.
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An LF already preceded by CR is left alone: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::optional<PayloadFile> ReadPayloadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // bad() marks a read that failed partway; reaching the end of the file alone does not count.
    if (in.bad()) return std::nullopt;
    PayloadFile file;
    file.payload = FormLineEnds(TextFileToGbk(bytes, &file.utf8));
    const std::size_t whole = WholeCharacterPrefix(file.payload, kPayloadLimit);
    // The cut falls on a character boundary, and `cut` records that the file held more than was
    // kept.
    file.cut = whole < file.payload.size();
    file.payload.resize(whole);
    return file;
}

bool WritePayloadFile(const std::filesystem::path& path, std::string_view payload) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    // close() flushes, so its failure and any earlier open or write failure all leave the stream
    // false.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace orvek
