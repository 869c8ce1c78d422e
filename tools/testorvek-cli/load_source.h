// What load and export-locust make of a source before anything is sent: the
// set (or a family's samples), every terminal's requests, the time-out.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "load/load_plan.h"
#include "sets/request_set.h"
#include "testorvek-cli/load_command.h"

namespace orvek::cli {

struct Planned {
    load::LoadPlan plan;
    sets::RequestSet set;
    std::size_t terminals = 0;
    int timeoutMs = 10000;
};

// The plan, or an error message for the error stream. With `take`, each
// terminal's requests go to it as they are made, and the plan keeps none.
Result<Planned> MakePlan(const LoadSource& source, const load::TakeTerminal* take = nullptr);

}  // namespace orvek::cli
