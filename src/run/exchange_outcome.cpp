/*
 * Turns a finished ExchangeOutcome into the words and numbers the faces show: EndingText gives a
 * UTF-8 sentence for each Ending, EndingLogLine gives the code page 936 line that ExchangeWatch
 * appends for endings its stage lines do not name, and ExitStatusOf gives the command line's
 * status. The texts read the outcome's cause, detail, summary, status line and time-out, so they
 * mean something only once the exchange has ended and those fields are set.
 */
#include "run/exchange_outcome.h"

#include <chrono>
#include <cstdio>

#include "codec/codec.h"
#include "results/progress_log.h"
#include "run/exit_status.h"

namespace orvek {
namespace {

// Seconds are printed with %g, so whole values lose their decimals: 30000 ms gives " within 30 s"
// and 1500 ms gives " within 1.5 s".
std::string Within(int timeoutMs) {
    char text[48];
    std::snprintf(text, sizeof text, " within %g s", timeoutMs / 1000.0);
    return text;
}

}  // namespace

std::string EndingText(const ExchangeOutcome& outcome) {
    switch (outcome.ending) {
        case Ending::kAnswered: return {};
        case Ending::kNoResultCode: return "the answer carried no result code";
        case Ending::kCutShort: return "the answer stopped before its result code" + Within(outcome.timeoutMs);
        case Ending::kNoConnection:
            // The cause and the system's words are in code page 936, so they are converted here
            // because the sentence is UTF-8.
            return "no connection: " + GbkToUtf8Text(DescribeFailureCause(outcome.cause, outcome.detail));
        case Ending::kNoSocket: return "no connection: " + GbkToUtf8Text(outcome.summary);
        case Ending::kTimedOut: return "no answer" + Within(outcome.timeoutMs);
        case Ending::kClosed: return "the server closed the connection without answering";
        case Ending::kReset: return "the server reset the connection without answering";
        case Ending::kBadStatus: return "the server answered \"" + GbkToUtf8Text(outcome.statusLine) + "\"";
        case Ending::kStopped: return "stopped";
        case Ending::kNotStarted: return "not sent: no worker thread could be started";
    }
    // Reached only for a value outside the enumerators, since every case above returns.
    return {};
}

std::string EndingLogLine(const ExchangeOutcome& outcome) {
    switch (outcome.ending) {
        case Ending::kTimedOut:
        case Ending::kCutShort: {
            // A cut-short answer gets the same time-out line as a silent one, because both ended
            // when the read time-out ran out.
            char seconds[32], line[96];
            std::snprintf(seconds, sizeof seconds, "%g", outcome.timeoutMs / 1000.0);
            // 超时 (time-out): 服务器 %s 秒内没有回应
            std::snprintf(line, sizeof line,
                          "\xb3\xac\xca\xb1 (time-out): \xb7\xfe\xce\xf1\xc6\xf7 %s "
                          "\xc3\xeb\xc4\xda\xc3\xbb\xd3\xd0\xbb\xd8\xd3\xa6",
                          seconds);
            return line;
        }
        case Ending::kClosed:  // 服务器关闭了连接，没有回应
            return "\xb7\xfe\xce\xf1\xc6\xf7\xb9\xd8\xb1\xd5\xc1\xcb\xc1\xac\xbd\xd3\xa3\xac\xc3\xbb\xd3\xd0"
                   "\xbb\xd8\xd3\xa6 (closed without answering)";
        case Ending::kStopped: {
            // What had come back by then: 已收到 N 字节 (received): and the bytes.
            if (outcome.response.empty()) return {};
            char line[64];
            std::snprintf(line, sizeof line, "\xd2\xd1\xca\xd5\xb5\xbd %zu \xd7\xd6\xbd\xda (received):",
                          outcome.response.size());
            return AppendLogLine(line, outcome.response);
        }
        case Ending::kReset:  // 服务器重置了连接，没有回应
            return "\xb7\xfe\xce\xf1\xc6\xf7\xd6\xd8\xd6\xc3\xc1\xcb\xc1\xac\xbd\xd3\xa3\xac\xc3\xbb\xd3\xd0"
                   "\xbb\xd8\xd3\xa6 (reset without answering)";
        default: return {};
    }
}

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int ExitStatusOf(const ExchangeOutcome& outcome) {
    // answered() means a result code was read, so an answer without one lands here with status 2,
    // not 1.
    if (!outcome.answered()) return kExitTransportFailure;
    return IsSuccessCode(*outcome.code) ? kExitSuccess : kExitPlatformFailure;
}

}  // namespace orvek
