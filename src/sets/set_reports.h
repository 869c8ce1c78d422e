// The reports a set run leaves for a CI job and for people: its JUnit
// suites, its JSON and its HTML page.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "reports/junit.h"
#include "sets/set_runner.h"

namespace orvek::sets {

// Request sets as JUnit suites: a suite per set file, a case per request.
std::vector<reports::ReportSuite> SetSuites(std::span<const SetRun> runs);

// Every request's result and stage times as JSON.
std::string JsonReport(std::span<const SetRun> runs);

// The runs as one HTML page: a row a request with its expectation, code,
// verdict and stage times, and under it the answer.
std::string HtmlReport(std::span<const SetRun> runs);

}  // namespace orvek::sets
