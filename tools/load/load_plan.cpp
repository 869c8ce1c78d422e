/*
 * Builds a load plan from a request set by preparing every request once per terminal. PlanFromSet
 * collects the sequences that PlanEachTerminal hands out one terminal at a time. PlanEachTerminal
 * fills in names and expectations from the set, prepares each request under that terminal's PID,
 * and requires every request to share the first one's host and port. Only after all sequences are
 * handed out does it check the port and resolve the host. If it fails partway, the sequences
 * already passed to `take` stay with the caller.
 */
#include "load/load_plan.h"

#include "codec/codec.h"
#include "transport/socket_io.h"

namespace orvek::load {

Result<LoadPlan> PlanFromSet(const sets::RequestSet& set, const sets::RunSettings& settings,
                                                const std::vector<std::string>& terminals) {
    std::vector<std::vector<PlannedRequest>> sequences;
    sequences.reserve(terminals.size());
    auto plan = PlanEachTerminal(set, settings, terminals,
                                 [&](std::vector<PlannedRequest>&& sequence) { sequences.push_back(std::move(sequence)); });
    // The gathered sequences are attached only on success; on any error they are dropped with the
    // lambda's vector.
    if (plan) plan->terminals = std::move(sequences);
    return plan;
}

Result<LoadPlan> PlanEachTerminal(const sets::RequestSet& set, const sets::RunSettings& settings,
                                                     const std::vector<std::string>& terminals, const TakeTerminal& take) {
    LoadPlan plan;
    if (set.requests.empty()) return Error{std::string("the set has no request")};
    if (terminals.empty()) return Error{std::string("no terminal")};
    for (const sets::SetRequest& request : set.requests) {
        plan.names.push_back(request.name);
        plan.expectations.push_back(request.expect);
    }
    GbkText host;
    std::uint32_t port = 0;
    // Nothing is captured between requests under load, so every step is prepared against this
    // empty map.
    const std::map<std::string, std::string> nothingCaptured;
    // This is a copy so the caller's settings keep their PID; each terminal overwrites
    // `overrides.pid` before its steps.
    sets::RunSettings terminal = settings;
    for (const std::string& pid : terminals) {
        terminal.overrides.pid = pid;
        std::vector<PlannedRequest> sequence;
        sequence.reserve(set.requests.size());
        for (std::size_t i = 0; i < set.requests.size(); ++i) {
            auto step = sets::PrepareStep(set, set.requests[i], terminal, nothingCaptured);
            if (const Error* problem = step.failed()) {
                return Error{set.requests[i].name + " (" + pid + "): " + problem->reason};
            }
            const sets::PreparedStep& prepared = (*step);
            // The first prepared request fixes host and port; every later one, across all
            // terminals, must match it.
            if (host.empty()) {
                host = prepared.form.host;
                port = prepared.form.port;
            } else if (prepared.form.host != host || prepared.form.port != port) {
                return Error{set.requests[i].name + ": a load run aims at one server, and this request aims at another"};
            }
            // `i` is the request's position in the set, the same index its name and expectation
            // got in the first loop.
            sequence.push_back({prepared.request.header + prepared.request.body, static_cast<std::uint32_t>(i)});
        }
        take(std::move(sequence));
    }
    // `port` is 32-bit here, so its range is checked before it is narrowed into the plan.
    if (port == 0 || port > 65535) return Error{"port " + std::to_string(port) + " cannot be reached"};
    const auto resolved = net::ResolveIpv4(host.bytes().c_str());
    if (const Error* error = resolved.failed()) return Error{"cannot resolve " + ToUtf8(host).bytes() + ": " + error->reason};
    plan.addressBe = *resolved;
    plan.port = static_cast<std::uint16_t>(port);
    return plan;
}

}  // namespace orvek::load
