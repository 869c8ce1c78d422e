// A load run as one HTML page: the load profile and where it went, a table
// of each request's count, failures and latencies, charts over time
// (requests a second, latency percentiles a second, failures and result
// codes a second, connections in use), a latency histogram and the
// failures by kind. Bounded by the run's seconds: an hour is a few hundred
// kilobytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "load/load_engine.h"

namespace orvek::cli {

struct LoadFacts {
    std::string source;   // UTF-8: the set file, or the family's samples
    std::string target;   // "host:port"
    std::string started;  // local time
    std::size_t terminals = 0;
    int concurrency = 0;
    double rate = 0;      // the target rate; 0: as fast as the connections allow
    std::vector<std::string> names;  // the plan's, UTF-8
};

std::string LoadHtml(const LoadFacts& facts, const load::LoadResult& result);

}  // namespace orvek::cli
