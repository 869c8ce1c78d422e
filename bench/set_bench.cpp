// What a request set costs beyond its exchanges: 1,000 requests against an
// in-process orvek-sim on loopback, once as bare exchanges of requests made
// beforehand, once as a set (read from TOML, each request made on the form's
// road, places filled, expectations checked, a value captured from every
// answer and put into the next payload). The difference of the two is the
// set's overhead; reading the file is measured by itself as well.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "orvek-sim/sim_server.h"
#include "request/catalogue.h"
#include "request/form.h"
#include "sets/request_set.h"
#include "sets/set_runner.h"
#include "transport/exchange.h"

namespace {

constexpr int kRequests = 1000;

class Simulator {
public:
    Simulator() : server_(Options(), orvek::sim::ServerOptions{"127.0.0.1", 0, 0, 4}, {}) {
        if (const orvek::Done started = server_.Start(); !started) throw std::runtime_error(started.error().reason);
    }
    std::uint16_t port() const { return server_.port(); }

private:
    static orvek::sim::SimOptions Options() {
        orvek::sim::SimOptions options;
        options.forceCode = 1;  // every request accepted: the set's expectations all hold
        return options;
    }
    orvek::sim::SimServer server_;
};

std::filesystem::path WriteSet(std::uint16_t port) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "orvek-set-bench.toml";
    std::ofstream out(path, std::ios::binary);
    out << "[defaults]\nport = " << port << "\npid = \"P01\"\ncid = \"现金\"\n";
    for (int i = 0; i < kRequests; ++i) {
        out << "\n[[request]]\nname = \"call " << i << "\"\n";
        if (i % 2 == 0) {
            out << "op = \"" << (i % 10) << "\"\n";
        } else {
            out << "payload = \"\"\"\n<OP>A</OP>\n<DATE>{{DATE}}</DATE>\n<PID>{{PID}}</PID>\n<CID>{{CID}}</CID>\n"
                   "<NUM>{{code}}</NUM>\"\"\"\n";
        }
        out << "expect = [1, 2]\nbody_contains = \"1\"\ncapture = { code = \"re:^(-?\\\\d+)\" }\n";
    }
    return path;
}

void BM_BareExchanges(benchmark::State& state) {
    Simulator simulator;
    std::vector<orvek::AssembledRequest> requests;
    for (int i = 0; i < kRequests; ++i) {
        orvek::FormState form;
        form.port = simulator.port();
        form.pid = orvek::GbkText("P01");
        form.payload = *orvek::BuildSamplePayload(orvek::ActionKind::kGeneral, i % 10, form.pid, orvek::GbkText(), orvek::CurrentLocalTime());
        requests.push_back(*orvek::PrepareRequest(form, orvek::FormCommand::kSend).request);
    }
    for (auto _ : state) {
        for (const orvek::AssembledRequest& request : requests) {
            orvek::ExchangeRecord record;
            record.Aim("127.0.0.1", simulator.port(), request.header, request.body);
            if (orvek::RunExchange(record) <= 0) state.SkipWithError("no answer");
        }
    }
    state.counters["per_request"] =
        benchmark::Counter(kRequests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareExchanges)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_RunSet(benchmark::State& state) {
    Simulator simulator;
    const auto loaded = orvek::sets::LoadRequestSet(WriteSet(simulator.port()));
    if (const orvek::Error* error = loaded.failed()) {
        state.SkipWithError(error->reason.c_str());
        return;
    }
    const orvek::sets::RequestSet& set = *loaded;
    for (auto _ : state) {
        const auto results = orvek::sets::RunSet(set, {}, {});
        if (results.size() != kRequests || orvek::sets::SetExitStatus(results) != 0) {
            state.SkipWithError(("unmet: " + results.back().problem).c_str());
        }
    }
    state.counters["per_request"] =
        benchmark::Counter(kRequests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunSet)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadSet(benchmark::State& state) {
    const std::filesystem::path path = WriteSet(8080);
    for (auto _ : state) {
        const auto loaded = orvek::sets::LoadRequestSet(path);
        if (!loaded.ok()) state.SkipWithError("malformed");
    }
}
BENCHMARK(BM_LoadSet)->Unit(benchmark::kMillisecond);

}  // namespace
