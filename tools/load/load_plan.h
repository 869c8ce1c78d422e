// A load run's requests, made beforehand on the form's road: every request
// of a set (or the samples of a family) for every terminal, signed and
// assembled as `send` and `run` would send them.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "load/load_engine.h"
#include "sets/request_set.h"
#include "sets/set_runner.h"

namespace orvek::load {

// The plan, or why it cannot be made (UTF-8). Each terminal's PID replaces
// the form's; every request must aim at the same server, and a payload may
// not use a captured value (nothing is captured under load).
Result<LoadPlan> PlanFromSet(const sets::RequestSet& set, const sets::RunSettings& settings,
                                                const std::vector<std::string>& terminals);

// The same, each terminal's sequence handed to `take` as soon as it is made
// instead of kept, so that a caller writing them out holds one at a time:
// the plan comes back without its terminals.
using TakeTerminal = std::function<void(std::vector<PlannedRequest>&& sequence)>;
Result<LoadPlan> PlanEachTerminal(const sets::RequestSet& set, const sets::RunSettings& settings,
                                                     const std::vector<std::string>& terminals, const TakeTerminal& take);

}  // namespace orvek::load
