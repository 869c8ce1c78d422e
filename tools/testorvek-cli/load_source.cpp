/*
 * Builds everything a load run needs before sending. It loads the set file or a family's samples,
 * then expands the terminal pattern into terminal numbers. Each terminal's requests are planned
 * with the layered settings, and one time-out is derived for the whole run.
 */
#include "testorvek-cli/load_source.h"

#include "codec/codec.h"
#include "load/terminal_pattern.h"
#include "sets/set_runner.h"

namespace orvek::cli {

Result<Planned> MakePlan(const LoadSource& source, const load::TakeTerminal* take) {
    Planned planned;
    if (source.setFile) {
        auto loaded = sets::LoadRequestSet(Utf8Path(*source.setFile), source.fileRoot);
        if (const auto* error = loaded.failed()) return *error;
        planned.set = std::move((*loaded));
    } else {
        auto samples = sets::SampleSet(source.family, source.operation);
        if (const Error* error = samples.failed()) return *error;
        planned.set = std::move((*samples));
    }
    auto terminals = load::ExpandTerminals(source.terminals);
    // The pattern is put in front of the expansion's reason, so the message shows which
    // --terminals value failed.
    if (const Error* error = terminals.failed()) return Error{"--terminals " + source.terminals + ": " + error->reason};
    const std::vector<std::string>& pids = *terminals;
    planned.terminals = pids.size();
    sets::RunSettings settings;
    settings.base = source.base;
    settings.environment = source.environment;
    settings.overrides = source.overrides;
    // With a take callback, PlanEachTerminal hands over each terminal's requests as they are made.
    // Without one, PlanFromSet keeps them all in the plan.
    auto plan = take != nullptr ? load::PlanEachTerminal(planned.set, settings, pids, *take)
                                : load::PlanFromSet(planned.set, settings, pids);
    if (const Error* error = plan.failed()) return *error;
    planned.plan = std::move((*plan));
    // One time-out for the whole run, from the layers as every road merges them.
    const auto timeout = source.environment.With(planned.set.defaults).With(source.overrides).timeout;
    // The time-out is in seconds: 2.5 becomes 2500 ms. Without one, timeoutMs stays 10000.
    if (timeout) planned.timeoutMs = static_cast<int>(*timeout * 1000);
    return planned;
}

}  // namespace orvek::cli
