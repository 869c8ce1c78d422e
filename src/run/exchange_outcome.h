// What one exchange came to: the one outcome type that the window, the
// command line, request sets and reports share, with one text for every way
// an exchange can end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "results/exchange_timing.h"
#include "transport/exchange.h"

namespace orvek {

enum class Ending {
    kAnswered,      // a result code came back
    kNoResultCode,  // the answer came whole, without a number at its head
    kCutShort,      // the answer stopped for the time-out before its result code
    kNoConnection,  // the host was not found or the connection not made
    kNoSocket,      // the system gave no socket for it
    kTimedOut,      // the server fell silent for the time-out
    kClosed,        // the server closed the connection without answering
    kReset,         // the server reset the connection without answering
    kBadStatus,     // another status line than one with 200
    kStopped,       // the user stopped it
    kNotStarted,    // no worker could be started: nothing was sent
};

struct ExchangeOutcome {
    Ending ending = Ending::kNotStarted;
    std::optional<std::int32_t> code;  // the platform's result code
    std::string body;                  // the answer's body, code page 936
    std::string request;               // every byte sent
    std::string response;              // every byte received, as it came
    StageDurations times;
    FailureCause cause = FailureCause::kNone;  // kNoConnection: why
    std::string detail;                        // and the system's words for it
    std::string statusLine;                    // kBadStatus: what the server said instead, code page 936
    int timeoutMs = 0;                         // the read time-out in force, for the words
    // The history's words for it, code page 936: "1 成功", the status line
    // of a refused answer, the failed stage, or where it was stopped.
    std::string summary;
    // The message log of the exchange as the run service kept it while it
    // watched the stages, code page 936: every stage's lines, then the words
    // for an ending its stages do not name. Every face shows and keeps this one.
    std::string log;
    // When it began, milliseconds since 1970 (UTC).
    std::int64_t startMs = 0;

    bool answered() const { return code.has_value(); }
};

// The outcome in words, UTF-8, for tables, reports and the command line;
// empty for an answer with a result code.
std::string EndingText(const ExchangeOutcome& outcome);

// The window's log line for an ending its stage lines do not name, code
// page 936: a time-out ("超时 (time-out): 服务器 30 秒内没有回应"), a close or
// a reset in silence, and for a stopped exchange the bytes that had come
// ("已收到 N 字节 (received):" and them); empty for the others.
std::string EndingLogLine(const ExchangeOutcome& outcome);

// 0 for a success code, 1 for a failure code, 2 for no answer.
int ExitStatusOf(const ExchangeOutcome& outcome);

// Now, milliseconds since 1970 (UTC): when an exchange begins.
std::int64_t WallClockMs();

}  // namespace orvek
