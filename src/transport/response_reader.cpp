/*
 * Parses a response one byte at a time into two zero-terminated fields. Take stores each byte for
 * the current phase and moves the phase forward, and EndPhase forces the same moves when the bytes
 * run out. EndStatusLine and EndHeaderLines do the shared transition work, and EndHeaderLines also
 * fixes the body limit from the header's Content-Length. ResultCodeOf replays stored bytes through
 * the same reader and then reads a number from the body.
 */
#include "transport/response_reader.h"

#include <cstring>
#include <vector>

#include "codec/codec.h"

namespace orvek {
namespace {

// The status line stops one byte short of the field so that the field always
// keeps a terminator, whatever the server sends.
constexpr std::size_t kLastHeaderPosition = kResponseField - 1;
constexpr std::size_t kLastStatusPosition = kResponseField - 2;

int BodyLimit(const char* header) {
    static const char kContentLength[] = "Content-Length: ";
    const char* found = FindNoCase(header, kContentLength);
    if (found == nullptr) return RESPONSE_LIMIT;
    const std::int32_t value = TextToInteger(found + sizeof kContentLength - 1);
    // Out-of-range values fall back to the limit: "Content-Length: 0" reads up to 15999 bytes,
    // while "Content-Length: 12" reads exactly 12.
    if (value < 1 || value > RESPONSE_LIMIT) return RESPONSE_LIMIT;
    return static_cast<int>(value);
}

}  // namespace

void ResponseReader::Take(char byte) {
    switch (phase_) {
        case Phase::kStatusLine:
            header_[position_] = byte;
            if (position_ == kLastStatusPosition || byte == '\n') {
                EndStatusLine();
            } else {
                ++position_;
            }
            break;
        case Phase::kHeaderLines:
            header_[position_] = byte;
            if (byte == '\n') {
                // For example, when the status line ends at 17, a bare "\r\n" puts its line feed
                // at 18; 18 - 17 = 1, so the block ends. A line such as "A: b\r\n" spans six
                // bytes, so reading continues.
                if (position_ - reference_ < 5) {
                    // position_ is not advanced here, so EndHeaderLines overwrites this line feed
                    // with the terminator.
                    EndHeaderLines();
                    break;
                }
                reference_ = position_;
            }
            ++position_;
            if (position_ >= kLastHeaderPosition) EndHeaderLines();
            break;
        case Phase::kBody:
            body_[stored_] = byte;
            ++stored_;
            // Keeps the body terminated after every byte; limit_ is at most 15999, so the
            // terminator index stays inside the 16000-byte field.
            body_[stored_] = '\0';
            if (stored_ >= limit_) phase_ = Phase::kComplete;
            break;
        case Phase::kComplete:
        case Phase::kBadStatus: break;
    }
}

void ResponseReader::EndPhase() {
    switch (phase_) {
        case Phase::kStatusLine: EndStatusLine(); break;
        case Phase::kHeaderLines: EndHeaderLines(); break;
        case Phase::kBody: phase_ = Phase::kComplete; break;
        case Phase::kComplete:
        case Phase::kBadStatus: break;
    }
}

void ResponseReader::EndStatusLine() {
    if (std::strstr(header_, "200") == nullptr) {
        phase_ = Phase::kBadStatus;
        return;
    }
    // A stored final byte is kept by stepping past it; if the server closed before any byte landed
    // at this position, the zero there stays and is overwritten later.
    if (header_[position_] != '\0') ++position_;
    reference_ = position_;
    phase_ = Phase::kHeaderLines;
    // A status line cut at 15998 bytes leaves position 15999, so the header block ends at once
    // with no header lines.
    if (position_ >= kLastHeaderPosition) EndHeaderLines();
}

std::optional<std::int32_t> ResultCodeOf(std::string_view response) {
    // vector<char>(n) zero-fills, which meets the constructor's requirement of zeroed fields.
    std::vector<char> header(kResponseField), body(kResponseField);
    ResponseReader reader(header.data(), body.data());
    std::size_t next = 0;
    for (const auto phase : {ResponseReader::Phase::kStatusLine, ResponseReader::Phase::kHeaderLines,
                             ResponseReader::Phase::kBody}) {
        while (reader.phase() == phase && next < response.size()) reader.Take(response[next++]);
        if (reader.phase() == phase) reader.EndPhase();
        if (reader.phase() == ResponseReader::Phase::kBadStatus) return std::nullopt;
    }
    return ReadInteger(body.data());
}

void ResponseReader::EndHeaderLines() {
    header_[position_] = '\0';
    limit_ = BodyLimit(header_);
    phase_ = Phase::kBody;
}

}  // namespace orvek
