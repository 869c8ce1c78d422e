// One JUnit XML writer for every command that writes one (run, run-all,
// compare, load).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace orvek::reports {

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

}  // namespace orvek::reports
