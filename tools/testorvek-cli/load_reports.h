// A load run's reports: the table on the terminal and the JSON report.
#pragma once

#include <cstdint>
#include <string>

#include "load/load_engine.h"
#include "testorvek-cli/load_command.h"
#include "testorvek-cli/load_source.h"

namespace orvek::cli {

// Milliseconds from microseconds, as the reports write them ("1.25").
std::string Ms(std::uint64_t microseconds);
// A count with thousands apart ("1,234,567").
std::string Thousands(std::uint64_t value);

// The run's table for the terminal: a row a request name with its counts
// and latency percentiles, the codes that came, the failures by kind.
std::string TextReport(const Planned& planned, const load::LoadResult& result);
// The same as JSON, with the run's seconds for the HTML report's charts.
std::string JsonReport(const Planned& planned, const LoadCommand& command, const load::LoadResult& result);

}  // namespace orvek::cli
