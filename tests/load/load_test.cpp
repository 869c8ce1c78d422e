/*
 * Tests the load-testing pieces from the bottom up: terminal-pattern expansion, percentile
 * accuracy of the latency histogram, building a LoadPlan from request-set text, and RunLoad
 * against scripted servers and, off Windows, the in-process simulator. PlanFor is the shared path:
 * it prefixes a [defaults] port, parses the text with sets::ParseRequestSet, and turns the set
 * into a plan for terminals P1..Pn with PlanFromSet. Each engine test then runs RunLoad with
 * chosen LoadOptions. It reads the per-kind error counters, result codes, met and unmet
 * expectations and latency histogram from the LoadResult.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gbk_text.h"
#include "result_text.h"
#include "load/latency_histogram.h"
#include "load/load_engine.h"
#include "load/load_plan.h"
#include "scripted_server.h"
#ifndef _WIN32
#include "orvek-sim/sim_server.h"
#endif
#include "load/terminal_pattern.h"

namespace {

using namespace orvek;
using namespace orvek::load;
using namespace orvek::testing;

// Each case gives either the exact expected list or, with an empty list, a pattern that must be
// refused. Leading zeros fix the width of every name ({098..100} gives 098, 099, 100), while an
// unpadded range lets the width grow (8..11 gives T8X to T11X). A single-value range and a pattern
// without braces are accepted. Reversed, open, non-numeric, dash-separated, doubled, unbalanced
// and empty patterns fail, and so does a range of 1,000,001 names.
TEST(TerminalPattern, RangesKeepTheirWidthAndMistakesAreNamed) {
    const struct {
        std::string pattern;
        std::vector<std::string> terminals;  // empty: an error
    } cases[] = {
        {"P{0001..0003}", {"P0001", "P0002", "P0003"}},
        {"T{8..11}X", {"T8X", "T9X", "T10X", "T11X"}},
        {"{098..100}", {"098", "099", "100"}},
        {"P01", {"P01"}},
        {"P{3..3}", {"P3"}},
        {"P{3..1}", {}},
        {"P{1..}", {}},
        {"P{a..b}", {}},
        {"P{1-3}", {}},
        {"P{1..2}{1..2}", {}},
        {"P}", {}},
        {"", {}},
        {"P{1..1000001}", {}},
    };
    for (const auto& c : cases) {
        const auto expanded = ExpandTerminals(c.pattern);
        if (c.terminals.empty()) {
            // Only failure is checked for the refused patterns, not the wording of their reason.
            EXPECT_TRUE(!expanded.ok()) << c.pattern;
        } else {
            // ASSERT rather than EXPECT, so the dereference below only happens on success.
            ASSERT_TRUE(expanded.ok()) << expanded.error().reason;
            EXPECT_EQ(*expanded, c.terminals);
        }
    }
    // A padded range of 2,000 names checks a larger count and that the last name keeps its
    // four-digit padding.
    const auto many = ExpandTerminals("P{0001..2000}");
    ASSERT_TRUE(many.ok());
    EXPECT_EQ(many->size(), 2000u);
    EXPECT_EQ(many->back(), "P2000");
}

// An empty histogram reports zero. Below 1,024 us values are kept exactly. Above that, a reported
// percentile may round up by at most 0.2% plus 1 us but never down.
TEST(LatencyHistogram, PercentilesWithinTheBucketPrecision) {
    LatencyHistogram empty;
    EXPECT_EQ(empty.Percentile(99), 0u);

    // Exact below 1,024 us.
    LatencyHistogram small;
    for (std::uint64_t v = 1; v <= 1000; ++v) small.Record(v);
    // The rank rule is ceil(n*p/100): for values 1..1000, p=50 picks the 500th smallest value,
    // 500, and p=99 picks the 990th, 990.
    EXPECT_EQ(small.Percentile(50), 500u);
    EXPECT_EQ(small.Percentile(99), 990u);
    EXPECT_EQ(small.Percentile(100), 1000u);
    EXPECT_EQ(small.min(), 1u);

    // Beyond: against the exact order statistics of random latencies.
    std::mt19937_64 random(7);
    std::lognormal_distribution<double> latency(8.0, 1.5);  // around 3 ms, a long tail
    std::vector<std::uint64_t> values;
    // Alternate samples go into two histograms that are merged with Add, so the comparison also
    // covers merging.
    LatencyHistogram histogram, half;
    for (int i = 0; i < 200000; ++i) {
        const auto v = static_cast<std::uint64_t>(latency(random));
        values.push_back(v);
        (i % 2 == 0 ? histogram : half).Record(v);
    }
    histogram.Add(half);
    std::sort(values.begin(), values.end());
    // After the merge the count covers all 200,000 samples and the maximum is the exact largest
    // one.
    EXPECT_EQ(histogram.count(), values.size());
    EXPECT_EQ(histogram.max(), values.back());
    for (const double p : {50.0, 90.0, 99.0, 99.9}) {
        // The same rank rule as a 1-based index into the sorted samples: for n=200,000 and p=99.9
        // that is rank 199,800, index 199,799.
        const auto exact = values[static_cast<std::size_t>(std::ceil(static_cast<double>(values.size()) * p / 100)) - 1];
        const auto reported = histogram.Percentile(p);
        EXPECT_GE(reported, exact) << p;
        // The bound allows 0.2% relative error plus 1 us of slack above the exact value.
        EXPECT_LE(static_cast<double>(reported), static_cast<double>(exact) * 1.002 + 1) << p;
    }
    // Beyond an hour: counted at the top, the maximum kept exactly.
    histogram.Record(10'000'000'000ull);
    EXPECT_EQ(histogram.max(), 10'000'000'000ull);
    // The 100th percentile gives the recorded maximum itself, not the top bucket's bound.
    EXPECT_EQ(histogram.Percentile(100), 10'000'000'000ull);
}

// A plan of `terminals` terminals aimed at a port, from a set's text.
LoadPlan PlanFor(std::uint16_t port, const std::string& requests, int terminals = 3) {
    // The port goes into [defaults], so every request in the set inherits it; `requests` is
    // appended as further TOML text.
    std::string text = "[defaults]\nport = ";
    text.append(std::to_string(port)).append("\n").append(requests);
    auto loaded = sets::ParseRequestSet(text, "load.toml");
    // On a parse or plan error the test is marked failed but goes on with an empty plan, so
    // callers need no check of their own.
    if (auto* error = loaded.failed()) {
        ADD_FAILURE() << error->reason;
        return {};
    }
    std::vector<std::string> pids;
    // Terminal ids are P1, P2, ... up to `terminals`; each gets its own sequence in the plan.
    for (int i = 1; i <= terminals; ++i) pids.push_back(std::string(1, 'P').append(std::to_string(i)));
    auto plan = PlanFromSet((*loaded), {}, pids);
    if (const Error* error = plan.failed()) {
        ADD_FAILURE() << error->reason;
        return {};
    }
    return (*plan);
}

TEST(LoadPlan, EachTerminalSignsItsOwnRequests) {
    // Request b puts {{PID}} into its payload, so each terminal's copy differs.
    const LoadPlan plan = PlanFor(8080, "[[request]]\nname = \"a\"\nop = \"0\"\n[[request]]\nname = \"b\"\nfamily = \"bag\"\n"
                                        "payload = \"<KIND>0</KIND><PID>{{PID}}</PID>\"\nexpect = [1, -3]\n");
    ASSERT_EQ(plan.terminals.size(), 3u);
    EXPECT_EQ(plan.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(plan.port, 8080);
    // Expectations are indexed in request order; b's list [1, -3] is kept as given.
    EXPECT_EQ(plan.expectations[1].codes, (std::vector<std::int32_t>{1, -3}));
    std::set<std::string> distinct;
    for (std::size_t t = 0; t < 3; ++t) {
        ASSERT_EQ(plan.terminals[t].size(), 2u);
        // The PID element is looked for in percent-encoded form (%3c for <, %3e for >, %2f for /)
        // inside the request bytes.
        const std::string pid = std::string("%3cPID%3eP").append(std::to_string(t + 1)).append("%3c%2fPID%3e");
        for (const PlannedRequest& request : plan.terminals[t]) {
            EXPECT_NE(request.bytes.find(pid), std::string::npos) << request.bytes;
            distinct.insert(request.bytes);
        }
    }
    // Three terminals times two requests give six byte strings, and all must differ.
    EXPECT_EQ(distinct.size(), 6u);

    // Each set parses, but PlanFromSet must refuse it with a reason containing the listed text: an
    // unfilled {{item}}, requests aimed at two ports, and port 0.
    const struct {
        std::string requests;
        std::string problem;
    } refused[] = {
        {"[[request]]\npayload = \"{{item}}\"\n", "nothing to put in {{item}}"},
        {"[[request]]\n[[request]]\nport = 8081\n", "a load run aims at one server"},
        {"[[request]]\nport = 0\n", "端口(Port)无效"},  // the form's own check
    };
    for (const auto& c : refused) {
        auto loaded = sets::ParseRequestSet(std::string("[defaults]\nport = 8080\n").append(c.requests), "load.toml");
        ASSERT_TRUE(loaded.ok());
        // A single terminal is enough to reach each refusal.
        const auto plan2 = PlanFromSet((*loaded), {}, {"P1"});
        ASSERT_TRUE(!plan2.ok()) << c.requests;
        EXPECT_NE(plan2.error().reason.find(c.problem), std::string::npos) << plan2.error().reason;
    }
}

TEST(LoadEngine, CountsCodesExpectationsAndLatencies) {
    // Every one of 40 connections gets an HTTP 200 whose body starts with -3, and is then closed.
    // Against expectations of 1 and -3, the first request is therefore always unmet and the second
    // always met.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-3\r\nrefused"), Close()}, 40);
    const LoadPlan plan = PlanFor(server.port(),
                                  "[[request]]\nname = \"wants one\"\nexpect = 1\n"
                                  "[[request]]\nname = \"wants -3\"\nexpect = -3\n",
                                  4);
    LoadOptions options;
    options.requests = 40;
    options.connections = 4;
    options.threads = 2;
    // Both callbacks are null here, so nothing is reported during the run.
    const LoadResult result = RunLoad(plan, options, nullptr, nullptr);
    // Join waits for the server to finish its 40 connections before its accept count is read.
    server.Join();
    // The server closes after each answer, so 40 requests over 4 connections still mean 40
    // accepted connections.
    EXPECT_EQ(server.accepted(), 40);
    EXPECT_EQ(result.all.requests(), 40u);
    EXPECT_EQ(result.all.codes.at(-3), 40u);
    ASSERT_EQ(result.names.size(), 2u);
    // Terminal after terminal, each through its own sequence: both requests equally often.
    EXPECT_EQ(result.names[0].requests(), 20u);
    EXPECT_EQ(result.names[0].unmet, 20u);
    EXPECT_EQ(result.names[1].met, 20u);
    EXPECT_EQ(result.all.errorCount(), 0u);
    // Answered requests are timed, so the median latency is above zero.
    EXPECT_GT(result.all.latency.Percentile(50), 0u);
    EXPECT_GT(result.seconds, 0.0);
}

// Each scripted failure is served to both of 2 requests and must land in exactly one error kind,
// adding nothing to the latency histogram. A port with nothing listening is checked last.
TEST(LoadEngine, RequestsWithoutAResultCodeAreCountedByKind) {
    RefusedPort refused;
    const struct {
        std::vector<ScriptStep> script;
        ErrorKind kind;
    } cases[] = {
        {{ReadRequest(), Send("HTTP/1.0 500 Internal Server Error\r\n\r\n1"), Close()}, ErrorKind::kBadStatus},
        {{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nOK"), Close()}, ErrorKind::kNoCode},
        {{ReadRequest(), Pause(1500), Close()}, ErrorKind::kTimeOut},
        {{ReadRequest(), Reset()}, ErrorKind::kReset},
    };
    LoadOptions options;
    options.requests = 2;
    options.connections = 2;
    options.threads = 1;
    // 300 ms is well below the scripted 1,500 ms pause, so that case ends as kTimeOut.
    options.timeoutMs = 300;
    for (const auto& c : cases) {
#ifdef _WIN32
        // Wine hands a reset on as an orderly close; the kind is proved on Linux.
        if (c.kind == ErrorKind::kReset) continue;
#endif
        ScriptedServer server(c.script, 2);
        const LoadResult result = RunLoad(PlanFor(server.port(), "[[request]]\n"), options, nullptr, nullptr);
        // Lists every kind with its count for the failure message.
        std::string counted;
        for (std::size_t kind = 0; kind < result.all.errors.size(); ++kind) {
            counted += std::string(ErrorName(static_cast<ErrorKind>(kind))) + " " + std::to_string(result.all.errors[kind]) + "; ";
        }
        EXPECT_EQ(result.all.errors[static_cast<std::size_t>(c.kind)], 2u) << ErrorName(c.kind) << ": " << counted;
        EXPECT_EQ(result.all.errorCount(), 2u) << ErrorName(c.kind);
        // Failed requests are not timed.
        EXPECT_EQ(result.all.latency.count(), 0u);
    }
    // RefusedPort gives a port with nothing listening, so every connect is refused.
    const LoadResult none = RunLoad(PlanFor(refused.port(), "[[request]]\n"), options, nullptr, nullptr);
    EXPECT_EQ(none.all.errors[static_cast<std::size_t>(ErrorKind::kRefused)], 2u);
}

TEST(LoadEngine, AnOpenModelKeepsItsScheduleAndReportsProgress) {
    // At 200 requests a second for 1.5 s the schedule holds 300 requests. The script answers each
    // with a one-byte body under Content-Length.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1"), Close()}, 1000);
    LoadOptions options;
    options.rate = 200;  // requests a second
    options.seconds = 1.5;
    options.connections = 8;
    options.threads = 2;
    std::vector<LoadProgress> reports;
    const LoadResult result =
        RunLoad(PlanFor(server.port(), "[[request]]\n"), options, [&](const LoadProgress& p) { reports.push_back(p); },
                nullptr);
    // 300 on schedule; a few more or less at the ends of the run.
    EXPECT_GE(result.all.requests(), 290u);
    EXPECT_LE(result.all.requests(), 302u);
    // Every answer must meet the request's expectation.
    EXPECT_EQ(result.all.met, result.all.requests());
    ASSERT_FALSE(reports.empty());
    EXPECT_GT(reports.front().requests, 0u);
    // The first report must already show requests and a rate above half the 200 a second target.
    EXPECT_GT(reports.front().rate, 100.0);
}

#ifndef _WIN32
TEST(LoadEngine, ASimulatorBeyondItsCapacityQueuesConnectionsAndAnswersThemAll) {
    // Far more connections at once than the simulator serves: the rest wait
    // their turn, none is dropped, and the simulator answers afterwards.
    sim::ServerOptions narrow{"127.0.0.1", 0, 0, 2};
    // The simulator takes 8 connections while the load opens 300 at once.
    narrow.connections = 8;
    sim::SimServer simulator({}, narrow, {});
    std::string error;
    // Succeeded reports whether Start worked and puts its reason into error.
    ASSERT_TRUE(Succeeded(simulator.Start(), error)) << error;
    LoadOptions options;
    options.requests = 3000;
    options.connections = 300;
    options.threads = 2;
    // All 3,000 scan requests must be met with no error of any kind.
    const LoadResult result = RunLoad(PlanFor(simulator.port(), "[[request]]\nfamily = \"scan\"\n"), options, nullptr, nullptr);
    EXPECT_EQ(result.all.requests(), 3000u);
    EXPECT_EQ(result.all.errorCount(), 0u);
    EXPECT_EQ(result.all.met, 3000u);
    // A later single-request run shows the simulator still answers after the burst.
    options.requests = 1;
    EXPECT_EQ(RunLoad(PlanFor(simulator.port(), "[[request]]\n"), options, nullptr, nullptr).all.met, 1u);
}
#endif

}  // namespace
