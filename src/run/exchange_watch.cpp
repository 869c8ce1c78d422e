#include "run/exchange_watch.h"

#include "codec/codec.h"
#include "results/exchange_history.h"

namespace orvek {
namespace {

// How an exchange that ended at `stage` ended.
Ending EndingOf(const StageEvent& stage, const std::optional<std::int32_t>& code) {
    switch (stage.code) {
        case PROGRESS_COMPLETE:
            if (code) return Ending::kAnswered;
            return stage.readEnd == ReadEnd::kTimedOut ? Ending::kCutShort : Ending::kNoResultCode;
        case PROGRESS_BAD_STATUS:
            if (!stage.received.empty()) return Ending::kBadStatus;
            switch (stage.readEnd) {
                case ReadEnd::kTimedOut: return Ending::kTimedOut;
                case ReadEnd::kReset: return Ending::kReset;
                case ReadEnd::kStopped: return Ending::kStopped;
                case ReadEnd::kNone:
                case ReadEnd::kClosed: break;
            }
            return Ending::kClosed;
        default: break;
    }
    return stage.cause != FailureCause::kNone ? Ending::kNoConnection : Ending::kNoSocket;
}

}  // namespace

ExchangeWatch::ExchangeWatch(ActionKind family, std::string request, const ExchangeLimits& limits, Clock::time_point start)
    : family_(family) {
    outcome_.request = std::move(request);
    outcome_.timeoutMs = limits.ioTimeoutMs;
    outcome_.startMs = WallClockMs();
    times_.Start(start);
}

ProgressReport ExchangeWatch::Take(const StageEvent& stage, Clock::time_point at) {
    ProgressReport report = DescribeProgress(stage, family_);
    for (const std::string& line : report.lines) AddLogLine(line);
    times_.Mark(stage.code, at, !stage.received.empty());
    stageText_ = stage.text;
    outcome_.response = stage.received;
    if (!report.final) return report;
    if (stage.code == PROGRESS_COMPLETE) {
        outcome_.body = stage.content;
        outcome_.code = ReadInteger(outcome_.body.c_str());
    }
    if (stage.code == PROGRESS_BAD_STATUS) {
        const std::string_view received = stage.received;
        outcome_.statusLine = received.substr(0, std::min(received.find_first_of("\r\n"), std::size_t{200}));
    }
    outcome_.cause = stage.cause;
    outcome_.detail = stage.detail;
    outcome_.summary = OutcomeOf(stage, family_);
    End(EndingOf(stage, outcome_.code), at);
    // A time-out, or a close or reset in silence, is named in words of its own.
    if (const std::string line = EndingLogLine(outcome_); !line.empty()) AddLogLine(line);
    return report;
}

void ExchangeWatch::Stop(Clock::time_point at, std::string received) {
    if (ended_) return;
    if (received.size() > outcome_.response.size()) outcome_.response = std::move(received);
    outcome_.summary = StoppedLine(stageText_);
    AddLogLine(outcome_.summary);
    End(Ending::kStopped, at);
    // What had come back by then is shown, and kept with it.
    if (const std::string bytes = EndingLogLine(outcome_); !bytes.empty()) AddLogLine(bytes);
}

void ExchangeWatch::AddLogLine(std::string_view line) {
    // As AppendLogLine writes it, without copying what is there already.
    outcome_.log.append("\r\n").append(line);
}

void ExchangeWatch::End(Ending ending, Clock::time_point at) {
    // Any stage code that ends the exchange ends the clock; which one it was
    // is told by the outcome.
    if (times_.running()) times_.Mark(PROGRESS_CONNECT_FAILED, at, !outcome_.response.empty());
    outcome_.ending = ending;
    outcome_.times = times_.Durations();
    ended_ = true;
}

}  // namespace orvek
