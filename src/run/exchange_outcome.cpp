#include "exchange_outcome.h"

#include <cstdio>

#include "codec.h"
#include "exit_status.h"
#include "progress_log.h"

namespace orvek {
namespace {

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
            return "no connection: " + GbkToUtf8Text(DescribeFailureCause(outcome.cause, outcome.detail));
        case Ending::kNoSocket: return "no connection: " + GbkToUtf8Text(outcome.summary);
        case Ending::kTimedOut: return "no answer" + Within(outcome.timeoutMs);
        case Ending::kClosed: return "the server closed the connection without answering";
        case Ending::kReset: return "the server reset the connection without answering";
        case Ending::kBadStatus: return "the server answered \"" + GbkToUtf8Text(outcome.statusLine) + "\"";
        case Ending::kStopped: return "stopped";
        case Ending::kNotStarted: return "not sent: no worker thread could be started";
    }
    return {};
}

int ExitStatusOf(const ExchangeOutcome& outcome) {
    if (!outcome.answered()) return kExitTransportFailure;
    return IsSuccessCode(*outcome.code) ? kExitSuccess : kExitPlatformFailure;
}

}  // namespace orvek
