#include "load/load_plan.h"

#include "codec/codec.h"
#include "transport/socket_io.h"

namespace orvek::load {

std::variant<LoadPlan, std::string> PlanFromSet(const sets::RequestSet& set, const sets::RunSettings& settings,
                                                const std::vector<std::string>& terminals) {
    std::vector<std::vector<PlannedRequest>> sequences;
    sequences.reserve(terminals.size());
    auto plan = PlanEachTerminal(set, settings, terminals,
                                 [&](std::vector<PlannedRequest>&& sequence) { sequences.push_back(std::move(sequence)); });
    if (auto* made = std::get_if<LoadPlan>(&plan)) made->terminals = std::move(sequences);
    return plan;
}

std::variant<LoadPlan, std::string> PlanEachTerminal(const sets::RequestSet& set, const sets::RunSettings& settings,
                                                     const std::vector<std::string>& terminals, const TakeTerminal& take) {
    LoadPlan plan;
    if (set.requests.empty()) return std::string("the set has no request");
    if (terminals.empty()) return std::string("no terminal");
    for (const sets::SetRequest& request : set.requests) {
        plan.names.push_back(request.name);
        plan.expectations.push_back(request.expect);
    }
    std::string host;
    std::uint32_t port = 0;
    const std::map<std::string, std::string> nothingCaptured;
    sets::RunSettings terminal = settings;
    for (const std::string& pid : terminals) {
        terminal.overrides.pid = pid;
        std::vector<PlannedRequest> sequence;
        sequence.reserve(set.requests.size());
        for (std::size_t i = 0; i < set.requests.size(); ++i) {
            auto step = sets::PrepareStep(set, set.requests[i], terminal, nothingCaptured);
            if (const auto* problem = std::get_if<std::string>(&step)) {
                return set.requests[i].name + " (" + pid + "): " + *problem;
            }
            const sets::PreparedStep& prepared = std::get<sets::PreparedStep>(step);
            if (host.empty()) {
                host = prepared.form.host;
                port = prepared.form.port;
            } else if (prepared.form.host != host || prepared.form.port != port) {
                return set.requests[i].name + ": a load run aims at one server, and this request aims at another";
            }
            sequence.push_back({prepared.request.header + prepared.request.body, static_cast<std::uint32_t>(i)});
        }
        take(std::move(sequence));
    }
    if (port == 0 || port > 65535) return "port " + std::to_string(port) + " cannot be reached";
    std::string detail;
    if (!net::ResolveIpv4(host.c_str(), &plan.addressBe, &detail)) {
        return "cannot resolve " + GbkToUtf8Text(host) + ": " + detail;
    }
    plan.port = static_cast<std::uint16_t>(port);
    return plan;
}

}  // namespace orvek::load
