// How the client reads a response, byte by byte, for the exchange worker
// and for anything else that reads responses (the load engine): the status
// line must hold "200"; a line feed fewer than five bytes after the previous
// one ends the header block; the body is read up to its Content-Length (1
// to RESPONSE_LIMIT), else up to RESPONSE_LIMIT bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "transport/exchange.h"

namespace orvek {

class ResponseReader {
public:
    enum class Phase { kStatusLine, kHeaderLines, kBody, kComplete, kBadStatus };

    // Fields of kResponseField bytes each, zeroed: the status line and header
    // lines go into `header`, the body into `body`, each with a terminator.
    ResponseReader(char* header, char* body) : header_(header), body_(body) {}

    Phase phase() const { return phase_; }
    int bodySize() const { return stored_; }

    // Takes the next byte of the response, in a phase that wants one.
    void Take(char byte);
    // No more bytes come for the present phase (the server has closed):
    // the status line is judged, the header block ends, the body is complete.
    void EndPhase();

private:
    void EndStatusLine();
    void EndHeaderLines();

    char* header_;
    char* body_;
    Phase phase_ = Phase::kStatusLine;
    std::size_t position_ = 0;   // in the header field
    std::size_t reference_ = 0;  // the previous line feed, or where the header lines began
    int limit_ = 0;
    int stored_ = 0;
};

// The result code of an answer kept as its bytes, read as the worker reads
// a server that closes after them (status line, header block, body up to
// its Content-Length), then as a live answer's code is read: nothing for a
// status line without 200 or a body without a number at its head.
std::optional<std::int32_t> ResultCodeOf(std::string_view response);

}  // namespace orvek
