#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "transport/exchange.h"
#include "loopback_record.h"
#include "scripted_server.h"

namespace {

// One whole exchange on loopback: connect, send, and read a 15,999-byte body
// one byte per receive, as the worker does.
void BM_WholeExchange(benchmark::State& state) {
    const std::string body(15999, '1');
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 15999\r\n\r\n" + body;
    const std::string header =
        "POST /cgi-bin/Orvek.dll HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\nConnection: close\r\n\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        orvek::testing::ScriptedServer server(
            {orvek::testing::ReadRequest(), orvek::testing::Send(reply), orvek::testing::Close()});
        auto record = orvek::testing::LoopbackRecord(server.port(), header, "<A/>");
        state.ResumeTiming();
        const int stored = orvek::RunExchange(*record);
        if (stored != 15999) state.SkipWithError("exchange did not complete");
    }
}
BENCHMARK(BM_WholeExchange)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
