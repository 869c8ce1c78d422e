/*
 * Builds one JUnit XML document from report suites. Count tallies a suite's cases into Totals,
 * Attributes writes those totals as the tests, failures, errors and time attributes, and WriteCase
 * writes one testcase element. JUnitXml walks the suites twice: first to sum every suite for the
 * root <testsuites>, then to write each suite with its own totals and its cases in order. Every
 * text from a case or suite goes through XmlText.
 */
#include "reports/junit.h"

#include <sstream>

#include "reports/report_text.h"

namespace orvek::reports {
namespace {

struct Totals {
    std::size_t tests = 0, failures = 0, errors = 0;
    double seconds = 0;
};

// Each case counts once in tests; a failed case also adds to failures and an error to errors, so
// passed cases are tests minus both. Seconds are summed: cases of 0.5 and 1.25 give 1.75.
Totals Count(std::span<const ReportCase> cases) {
    Totals totals;
    for (const ReportCase& c : cases) {
        ++totals.tests;
        if (c.verdict == ReportCase::Verdict::kFailed) ++totals.failures;
        if (c.verdict == ReportCase::Verdict::kError) ++totals.errors;
        totals.seconds += c.seconds;
    }
    return totals;
}

std::string Attributes(const Totals& totals) {
    std::ostringstream text;
    text << "tests=\"" << totals.tests << "\" failures=\"" << totals.failures << "\" errors=\"" << totals.errors
         << "\" time=\"" << totals.seconds << "\"";
    return text.str();
}

void WriteCase(std::ostringstream& xml, const ReportCase& c) {
    xml << "    <testcase classname=\"" << XmlText(c.className) << "\" name=\"" << XmlText(c.name) << "\" time=\""
        << c.seconds << "\">";
    // A passed case stays an empty <testcase></testcase>; any other gets one failure or error
    // child, with type only when non-empty, message as an attribute and text as content.
    if (c.verdict != ReportCase::Verdict::kPassed) {
        const char* element = c.verdict == ReportCase::Verdict::kFailed ? "failure" : "error";
        xml << "\n      <" << element;
        if (!c.type.empty()) xml << " type=\"" << XmlText(c.type) << "\"";
        xml << " message=\"" << XmlText(c.message) << "\">" << XmlText(c.text) << "</" << element << ">\n    ";
    }
    xml << "</testcase>\n";
}

}  // namespace

// The sums come first because the root's attributes precede every suite in the output; Count runs
// again for each suite below.
std::string JUnitXml(std::span<const ReportSuite> suites) {
    Totals all;
    for (const ReportSuite& suite : suites) {
        const Totals totals = Count(suite.cases);
        all.tests += totals.tests;
        all.failures += totals.failures;
        all.errors += totals.errors;
        all.seconds += totals.seconds;
    }
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " << Attributes(all) << ">\n";
    for (const ReportSuite& suite : suites) {
        xml << "  <testsuite name=\"" << XmlText(suite.name) << "\" " << Attributes(Count(suite.cases)) << ">\n";
        for (const ReportCase& c : suite.cases) WriteCase(xml, c);
        xml << "  </testsuite>\n";
    }
    xml << "</testsuites>\n";
    return xml.str();
}

}  // namespace orvek::reports
