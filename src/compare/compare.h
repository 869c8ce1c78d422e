// Two answers to one request compared as the protocol reads them: first how
// the exchange ended, then the result code and its meaning, then the data
// lines after the code, then the headers that matter. What always changes
// (dates and times, signatures, the Date header) is left aside, and a set
// can name more.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/exchange_outcome.h"
#include "sets/request_set.h"
#include "request/protocol.h"

namespace re2 {
class RE2;
}

namespace orvek::compare {

// An answer as a comparison reads it: every part as the bytes that came,
// NUL and bytes that are no character included.
struct Answer {
    Ending ending = Ending::kNotStarted;
    std::optional<std::int32_t> code;  // as the one response reader read it when the answer came
    std::vector<std::pair<std::string, std::string>> headers;  // every header line, in order
    std::vector<std::string> lines;  // the body's lines, the code's first
    std::string response;            // every byte received
};
Answer AnswerOf(const ExchangeOutcome& outcome);
// From what a baseline kept: how the exchange ended, its code, every byte received.
Answer AnswerOf(Ending ending, std::optional<std::int32_t> code, std::string_view response);
// The same for an answer kept without its code (a baseline of an earlier
// TestOrvek): the code read from the bytes by the one response reader.
Answer AnswerOf(Ending ending, std::string_view response);

// "answered", "no connection", "time-out", …: how an exchange ended, in a
// word or two; and back (nothing for a word that is none of them).
const char* EndingName(Ending ending);
std::optional<Ending> EndingNamed(std::string_view name);

struct Difference {
    std::string field;  // "outcome", "code", "line 3", "header X-Node"
    std::string text;   // UTF-8: "code 1 → -3 '不能重复派送'", "line 3: '上海' → '苏州'"
};

// What a comparison leaves aside: always the values that change by
// themselves (dates, times, 32-digit signatures; the Date, Content-Length,
// Connection, Expires, Last-Modified, Set-Cookie and Server headers), then
// the set's rules ("line:N", "re:EXPR", "header:NAME").
class Rules {
public:
    explicit Rules(const sets::IgnoreRules& rules = {});
    ~Rules();
    Rules(Rules&&) noexcept;
    Rules& operator=(Rules&&) noexcept;

    bool IgnoresLine(std::size_t line) const;
    bool IgnoresHeader(std::string_view name) const;
    // What of a line's or a header value's bytes is compared: every byte
    // as it came but for the spans that change by themselves or that the
    // set masks, which are found in the text as ShownServerText shows it and
    // each stand as one mark. Two values differ exactly when their keys do.
    std::string Key(std::string_view bytes) const;

private:
    std::vector<std::size_t> lines_;
    std::vector<std::string> headers_;  // lower case
    std::vector<std::unique_ptr<re2::RE2>> masks_;
};

// The differences from `a` to `b`, in the order a tester reads them; none
// when they are the same. `family` explains the result codes.
std::vector<Difference> Compare(const Answer& a, const Answer& b, ActionKind family, const Rules& rules);

}  // namespace orvek::compare
