// Many terminals at once: requests made beforehand (signed as every other
// command signs them) sent over a new HTTP/1.0 connection each, from a few
// threads that each keep many connections going, at a target rate (an open
// model: a request starts on its schedule whatever the latency, and its
// latency counts from that moment) or as fast as a number of connections
// allows. Each answer is judged as the client judges it.
#pragma once

#include <array>
#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "load/latency_histogram.h"
#include "sets/request_set.h"

namespace orvek::load {

struct PlannedRequest {
    std::string bytes;       // header and body, exactly as sent
    std::uint32_t name = 0;  // index into LoadPlan::names
};

struct LoadPlan {
    std::vector<std::string> names;     // UTF-8, one per request of the sequence
    std::vector<sets::Expectation> expectations;  // by name (its codes; a body is not looked at)
    // Each terminal's own sequence of requests, run round and round.
    std::vector<std::vector<PlannedRequest>> terminals;
    std::uint32_t addressBe = 0;  // IPv4, network byte order
    std::uint16_t port = 0;
};

struct LoadOptions {
    double rate = 0;          // requests a second in all; 0: as fast as `connections` allow
    int connections = 64;     // connections at once (with a rate: the most at once)
    double seconds = 0;       // how long, or
    std::uint64_t requests = 0;  // how many (the first limit reached ends the run)
    int timeoutMs = 10000;    // for connecting, and for the whole answer after
    int threads = 0;          // 0: one a processor
};

// How a request without a result code ended.
enum class ErrorKind { kRefused, kTimeOut, kReset, kBadStatus, kNoCode, kOther, kCount };
const char* ErrorName(ErrorKind kind);

struct NameStats {
    LatencyHistogram latency;              // of every request that got an answer, microseconds
    std::map<std::int32_t, std::uint64_t> codes;
    std::uint64_t met = 0, unmet = 0;      // answered requests that held or broke their expectation
    std::array<std::uint64_t, static_cast<std::size_t>(ErrorKind::kCount)> errors{};
    // Requests that never went out (no socket could be made): no request,
    // so counted apart from them and from the rate.
    std::uint64_t notSent = 0;
    std::uint64_t requests() const;
    std::uint64_t errorCount() const;
    void Add(const NameStats& other);
};

// One second of a run, for the report's charts over time; bounded: a second
// is a few hundred bytes whatever the rate.
struct SecondStats {
    static constexpr std::size_t kBins = 200;  // latencies from 10 µs, each bin 10 % wider than the one before
    std::uint64_t answered = 0, failed = 0, unmet = 0;  // failed: no result code (by any kind)
    std::map<std::int32_t, std::uint64_t> codes;
    std::array<std::uint32_t, kBins> latency{};
    int connections = 0;  // in use at the end of the second
    void Record(std::uint64_t microseconds);
    void Add(const SecondStats& other);
    // The upper bound of the bin that holds `percent` of the second's answers; 0 when none.
    std::uint64_t Percentile(double percent) const;
    static std::uint64_t BinTop(std::size_t bin);
};

struct LoadResult {
    std::vector<NameStats> names;  // by name
    NameStats all;
    std::vector<SecondStats> series;  // a second each, from the start
    double seconds = 0;            // from the first request to the last answer
    double cpuSeconds = 0;         // this process, user and system
    int threads = 0;
};

// Once a second while running: what is done so far.
struct LoadProgress {
    double seconds = 0;
    std::uint64_t requests = 0, errors = 0, unmet = 0;
    double rate = 0;            // in the last second
    std::uint64_t p99Us = 0;    // so far
};

// Runs the plan; `stop` (may be null) ends it early.
LoadResult RunLoad(const LoadPlan& plan, const LoadOptions& options,
                   const std::function<void(const LoadProgress&)>& progress, const std::atomic<bool>* stop);

}  // namespace orvek::load
