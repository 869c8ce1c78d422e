/*
 * Reads payload, key and text files under hard byte limits, refusing anything that is not a
 * regular file before opening it. ReadAtMost reads a bounded prefix. ReadPayloadFile and
 * ReadKeyFile then refuse NUL bytes, convert to code page 936 and check the converted length
 * against the form's limits. ReadTextLines streams a file to a callback line by line, and
 * WritePayloadFile calls CreateOwnerOnly on the path before writing.
 */
#include "request/input_files.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include "codec/codec.h"
#include "codec/owner_only.h"
#include "request/form_input.h"

namespace orvek {
namespace {

// The longest file whose text can still fit a field of `limit` bytes of
// code page 936: UTF-8 spends three bytes where code page 936 spends two,
// and a byte-order mark may stand before it.
constexpr std::size_t MostFileBytes(std::size_t limit) { return limit + limit / 2 + 3; }

// Why `path` is no file to read, or nothing when it is a regular one. A
// FIFO or a device would block or never end, so they are refused before
// they are opened.
Done NotARegularFile(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    const std::string name = PathUtf8(path);
    // Not-found is tested before the error code, so a missing path gets its own message.
    if (status.type() == std::filesystem::file_type::not_found) return Error{name + ": no such file"};
    if (error) return Error{name + ": cannot read it (" + error.message() + ")"};
    if (status.type() == std::filesystem::file_type::directory) {
        return Error{name + " is a directory, not a file"};
    }
    if (status.type() != std::filesystem::file_type::regular) {
        return Error{name + " is not a regular file"};
    }
    return {};
}

// At most `most` + 1 bytes of the file, so that a longer one shows itself
// without being read whole.
Result<std::string> ReadAtMost(const std::filesystem::path& path, std::size_t most) {
    if (Done regular = NotARegularFile(path); !regular) return regular.error();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{PathUtf8(path) + ": cannot open it"};
    std::string bytes;
    char chunk[16384];
    // Reading stops once more than `most` bytes are in, so at most one chunk past the limit is
    // read. A short last chunk is still appended, because gcount is tested rather than the
    // stream's state.
    while (bytes.size() <= most && in.read(chunk, sizeof chunk).gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // bad() marks a real read error; reaching the end of the file alone does not set it.
    if (in.bad()) return Error{PathUtf8(path) + ": cannot read it"};
    // The result is cut to most + 1 bytes, e.g. 6145 for a payload, which the callers take as too
    // long.
    if (bytes.size() > most + 1) bytes.resize(most + 1);
    return bytes;
}

// The file's size for a message, or what was read of it when it has none.
std::string SizeOf(const std::filesystem::path& path, std::size_t atLeast) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // When the size cannot be read, the message says "over" the limit instead.
    return error ? "over " + std::to_string(atLeast) : std::to_string(size);
}

std::string Decoded(std::string_view bytes, FileCharset charset, bool* utf8) {
    switch (charset) {
        case FileCharset::kGbk: *utf8 = false; return std::string(bytes);
        case FileCharset::kUtf8:
            *utf8 = true;
            // Only the explicit UTF-8 choice strips a byte-order mark here. Detection is left to
            // TextFileToGbk, which also sets the flag.
            if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // an editor's byte-order mark
            return Utf8ToGbkText(bytes);
        case FileCharset::kDetect: break;
    }
    return TextFileToGbk(bytes, utf8);
}

}  // namespace

std::string FormLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a bare LF gains a CR: "a\nb\r\nc" becomes "a\r\nb\r\nc", and a lone CR is kept as
        // it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

Result<PayloadFile> ReadPayloadFile(const std::filesystem::path& path, FileCharset charset) {
    // For the payload limit of 4094 this is 4094 + 2047 + 3 = 6144 bytes.
    const std::size_t most = MostFileBytes(kPayloadLimit);
    auto read = ReadAtMost(path, most);
    if (auto* error = read.failed()) return std::move(*error);
    const std::string& bytes = *read;
    const std::string name = PathUtf8(path);
    const auto tooLong = [&](const std::string& size) {
        return Error{name + " is " + size + " bytes; a payload holds at most " +
                              std::to_string(kPayloadLimit)};
    };
    // The raw size is checked first, so a file that is too big is refused without decoding.
    if (bytes.size() > most) return tooLong(SizeOf(path, most));
    if (bytes.find('\0') != std::string::npos) return Error{name + " holds a NUL byte: not a text file"};
    PayloadFile file;
    // Conversion and the added CRs can change the length, so the limit is checked again on the
    // code page 936 result.
    file.payload = GbkText(FormLineEnds(Decoded(bytes, charset, &file.utf8)));
    if (file.payload.size() > kPayloadLimit) {
        return tooLong(std::to_string(file.payload.size()) + (file.utf8 ? " (in code page 936)" : ""));
    }
    // True when the last bytes do not form a whole character, judged by WholeCharacterPrefix over
    // the full length.
    file.endsInHalfCharacter = WholeCharacterPrefix(file.payload.view(), file.payload.size()) < file.payload.size();
    return file;
}

Result<GbkText> ReadKeyFile(const std::filesystem::path& path) {
    const std::size_t most = MostFileBytes(kKeyLimit);
    auto read = ReadAtMost(path, most);
    if (auto* error = read.failed()) return std::move(*error);
    std::string& bytes = *read;
    // Only the first line is the key. A file whose newline falls within the bytes read is never
    // too long, however long the rest is.
    const std::size_t end = bytes.find('\n');
    const auto tooLong = [&] {
        return Error{PathUtf8(path) + ": its first line is longer than a key (at most " +
                              std::to_string(kKeyLimit) + " bytes)"};
    };
    // Without a newline, the first line runs past the read limit and is refused.
    if (end == std::string::npos && bytes.size() > most) return tooLong();
    // std::min handles npos by keeping all the bytes when there is no newline; a CR before the LF
    // is then dropped.
    bytes.resize(std::min(end, bytes.size()));
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    if (bytes.find('\0') != std::string::npos) return Error{PathUtf8(path) + " holds a NUL byte: not a key"};
    // The limit is applied to the converted bytes, since conversion can change the length.
    GbkText key(TextFileToGbk(bytes));
    if (key.size() > kKeyLimit) return tooLong();
    return key;
}

Result<std::string> ReadTextFile(const std::filesystem::path& path, std::size_t limit) {
    auto read = ReadAtMost(path, limit);
    // A failed read is returned as its own error.
    if (read && read->size() > limit) {
        return Error{PathUtf8(path) + " is " + SizeOf(path, limit) + " bytes; at most " +
                              std::to_string(limit) + " are read"};
    }
    return read;
}

Done ReadTextLines(const std::filesystem::path& path, std::size_t limit,
                                            const std::function<bool(std::string_view line)>& onLine) {
    if (Done regular = NotARegularFile(path); !regular) return regular.error();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{PathUtf8(path) + ": cannot open it"};
    std::string line;
    std::size_t total = 0;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk).gcount() > 0) {
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        total += got;
        // The limit is checked per chunk before that chunk's lines are passed on, so lines from
        // earlier chunks may already have reached the callback when the file is refused.
        if (total > limit) {
            return Error{PathUtf8(path) + " is " + SizeOf(path, limit) + " bytes; at most " +
                                  std::to_string(limit) + " are read"};
        }
        std::string_view piece(chunk, got);
        for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
            // With nothing carried over, the line is passed straight from the chunk; otherwise the
            // carried part is joined to it first. Lines keep any CR before their LF.
            if (line.empty()) {
                // A callback that returns false ends the reading as a success.
                if (!onLine(piece.substr(0, end))) return {};
            } else {
                line.append(piece.substr(0, end));
                if (!onLine(line)) return {};
                line.clear();
            }
        }
        // What follows the last LF is carried over to the next chunk.
        line.append(piece);
    }
    if (in.bad()) return Error{PathUtf8(path) + ": cannot read it"};
    // A last line without an LF is passed too; its callback result is ignored.
    if (!line.empty()) onLine(line);
    return {};
}

bool WritePayloadFile(const std::filesystem::path& path, std::string_view payload) {
    CreateOwnerOnly(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    out.close();
    // The state after close reflects both the write and the flush, so a failed write gives false.
    return static_cast<bool>(out);
}

}  // namespace orvek
