// Sends one prepared request on the caller's thread and tells what came of
// it: the command line, request sets and anything else that waits for an
// answer go through here; the window follows the same stages with an
// ExchangeWatch of its own, since its worker runs beside it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "request/assembly.h"
#include "request/form_layers.h"
#include "results/progress_log.h"
#include "run/exchange_outcome.h"
#include "transport/exchange.h"
#include "request/protocol.h"

namespace orvek {

struct SendHooks {
    // Every stage with its log lines and the milliseconds since the start.
    std::function<void(const StageEvent& stage, const ProgressReport& report, long long ms)> onStage;
    // Lets another thread end the exchange; may stay empty.
    std::shared_ptr<ExchangeStop> stop;
};

// Sends `request` to host:port (code page 936 host, as the form holds it)
// and reads the answer with family `family`'s table for its verdict.
ExchangeOutcome SendExchange(const GbkText& host, std::uint32_t port, ActionKind family, const AssembledRequest& request,
                             const ExchangeLimits& limits, const SendHooks& hooks = {});

// The exchange's time limits, with a layer's time-out (when it gives one)
// for connecting and for each receive.
ExchangeLimits LimitsOf(const FormLayer& layer);

}  // namespace orvek
