// Follows one exchange stage by stage, wherever its worker runs (on the
// caller's thread, or on its own with the stages handed over): the log lines
// of each stage, the stage times, and at the end the outcome.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "results/exchange_timing.h"
#include "results/progress_log.h"
#include "run/exchange_outcome.h"
#include "transport/exchange.h"
#include "request/protocol.h"

namespace orvek {

class ExchangeWatch {
public:
    using Clock = std::chrono::steady_clock;

    // An exchange of family `family` sending `request` (every byte), under
    // `limits`, started at `start`.
    ExchangeWatch(ActionKind family, std::string request, const ExchangeLimits& limits, Clock::time_point start);

    // One stage as the worker reported it, arrived at `at`: its log lines,
    // and whether it ended the exchange.
    ProgressReport Take(const StageEvent& stage, Clock::time_point at);
    // The family whose table explains the verdict from now on: the window
    // explains an answer by the family chosen when it comes.
    void ExplainWith(ActionKind family) { family_ = family; }
    // Stopped by the user at `at`, in whatever stage it was: what had come
    // back by then is kept, `received` when the worker's record tells more
    // than its last stage did.
    void Stop(Clock::time_point at, std::string received = {});

    bool ended() const { return ended_; }
    // Once ended.
    const ExchangeOutcome& outcome() const { return outcome_; }
    const StageTimes& times() const { return times_; }
    // The latest stage's text, code page 936 (empty before the first).
    const std::string& stageText() const { return stageText_; }
    // "接收=<<< 服务器响应头: 1.2 s" while it runs.
    std::string Running(Clock::time_point now) const { return times_.Running(stageText_, now); }

private:
    void End(Ending ending, Clock::time_point at);
    void AddLogLine(std::string_view line);

    ActionKind family_;
    StageTimes times_;
    std::string stageText_;
    bool ended_ = false;
    ExchangeOutcome outcome_;
};

}  // namespace orvek
