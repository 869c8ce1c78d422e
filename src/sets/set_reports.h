// The reports a run leaves for a CI job and for people: one JUnit XML writer
// for every command that writes one, and the JSON report of request sets.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "sets/set_runner.h"

namespace orvek::sets {

// One test case of a JUnit report, UTF-8.
struct ReportCase {
    enum class Verdict { kPassed, kFailed, kError };  // error: no answer came
    std::string className, name;
    double seconds = 0;
    Verdict verdict = Verdict::kPassed;
    std::string type;     // the failure's or error's type attribute; may be empty
    std::string message;  // one line
    std::string text;     // what follows inside the element
};
struct ReportSuite {
    std::string name;
    std::vector<ReportCase> cases;
};

// A JUnit XML document, with the totals on <testsuites> and each suite.
std::string JUnitXml(std::span<const ReportSuite> suites);

// Request sets as JUnit suites: a suite per set file, a case per request.
std::vector<ReportSuite> SetSuites(std::span<const SetRun> runs);

// Every request's result and stage times as JSON.
std::string JsonReport(std::span<const SetRun> runs);

// The runs as one HTML page: a row a request with its expectation, code,
// verdict and stage times, and under it the answer.
std::string HtmlReport(std::span<const SetRun> runs);

}  // namespace orvek::sets
