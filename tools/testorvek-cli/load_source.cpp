#include "testorvek-cli/load_source.h"

#include "codec/codec.h"
#include "load/terminal_pattern.h"
#include "sets/set_runner.h"

namespace orvek::cli {

std::variant<Planned, std::string> MakePlan(const LoadSource& source, const load::TakeTerminal* take) {
    Planned planned;
    if (source.setFile) {
        auto loaded = sets::LoadRequestSet(Utf8Path(*source.setFile), source.fileRoot);
        if (const auto* error = std::get_if<sets::SetError>(&loaded)) return error->message;
        planned.set = std::move(std::get<sets::RequestSet>(loaded));
    } else {
        auto samples = sets::SampleSet(source.family, source.operation);
        if (const auto* error = std::get_if<std::string>(&samples)) return *error;
        planned.set = std::move(std::get<sets::RequestSet>(samples));
    }
    auto terminals = load::ExpandTerminals(source.terminals);
    if (const auto* error = std::get_if<std::string>(&terminals)) return "--terminals " + source.terminals + ": " + *error;
    const std::vector<std::string>& pids = std::get<std::vector<std::string>>(terminals);
    planned.terminals = pids.size();
    sets::RunSettings settings;
    settings.base = source.base;
    settings.environment = source.environment;
    settings.overrides = source.overrides;
    auto plan = take != nullptr ? load::PlanEachTerminal(planned.set, settings, pids, *take)
                                : load::PlanFromSet(planned.set, settings, pids);
    if (const auto* error = std::get_if<std::string>(&plan)) return *error;
    planned.plan = std::move(std::get<load::LoadPlan>(plan));
    // One time-out for the whole run, from the layers as every road merges them.
    const auto timeout = source.environment.With(planned.set.defaults).With(source.overrides).timeout;
    if (timeout) planned.timeoutMs = static_cast<int>(*timeout * 1000);
    return planned;
}

}  // namespace orvek::cli
