/*
 * Turns finished set runs into three reports: JUnit suites, one JSON document and one HTML page.
 * Each walks every SetRun and, within it, every StepResult in order. It reads the request each
 * result points to for its name, line and expectation, and the exchange for its code, stage times
 * and answer. Expectations and verdicts come from set_runner's ExpectationText and VerdictWords,
 * so the reports word them as the results table does. Text placed in JSON passes through JsonText
 * and text placed in HTML through XmlText. Server bytes first pass through ShownServerText.
 */
#include "sets/set_reports.h"

#include <sstream>

#include "codec/codec.h"
#include "codec/shown_text.h"
#include "reports/report_html.h"
#include "reports/report_text.h"

namespace orvek::sets {
namespace {

using reports::ReportCase;
using reports::ReportSuite;

// A stage time that was never measured becomes the JSON literal null, while a measured 42 becomes
// "42".
std::string Ms(const std::optional<long long>& ms) { return ms ? std::to_string(*ms) : "null"; }

}  // namespace

std::vector<ReportSuite> SetSuites(std::span<const SetRun> runs) {
    std::vector<ReportSuite> suites;
    for (const SetRun& run : runs) {
        // Only the file's name names the suite, not its folder, so two sets with one file name in
        // different folders give suites of the same name.
        ReportSuite suite{PathUtf8(run.set.file.filename()), {}};
        for (const StepResult& r : run.results) {
            ReportCase c;
            c.className = suite.name;
            c.name = r.request->name;
            // Stage totals are kept in milliseconds, and JUnit counts seconds: a total of 1530
            // becomes 1.53.
            c.seconds = r.exchange.times.total / 1000.0;
            const std::string expected = "expected " + ExpectationText(r.request->expect);
            // Every case carries the step's problem as its message; for a met request that message
            // is empty.
            c.message = r.problem;
            // A request that went out and got no answer is an error. A request that was never made
            // has sent false and met false, so it falls to the failure branch, usually with code
            // "-". Met requests leave verdict and text as ReportCase sets them.
            if (r.sent && !r.answered()) {
                c.verdict = ReportCase::Verdict::kError;
                c.text = expected;
            } else if (!r.met) {
                c.verdict = ReportCase::Verdict::kFailed;
                const auto& code = r.exchange.code;
                // The body keeps its line breaks so a tester can read the answer as the server
                // sent it.
                c.text = expected + "; code " + (code ? std::to_string(*code) : "-") + "; body:\n" +
                         ShownServerText(r.exchange.body, LineBreaks::kKept);
            }
            suite.cases.push_back(std::move(c));
        }
        suites.push_back(std::move(suite));
    }
    return suites;
}

std::string JsonReport(std::span<const SetRun> runs) {
    std::ostringstream json;
    // The JSON is written by hand: each set and each request object is preceded by a comma except
    // the first one.
    json << "{\"sets\": [";
    for (std::size_t f = 0; f < runs.size(); ++f) {
        json << (f == 0 ? "" : ",") << "\n  {\"file\": " << JsonText(PathUtf8(runs[f].set.file)) << ", \"requests\": [";
        for (std::size_t i = 0; i < runs[f].results.size(); ++i) {
            const StepResult& r = runs[f].results[i];
            const StageDurations& times = r.exchange.times;
            // The optional stage times print null when absent, but total is always a number.
            // "line" is where the request starts in its set file.
            json << (i == 0 ? "" : ",") << "\n    {\"name\": " << JsonText(r.request->name)
                 << ", \"line\": " << r.request->line << ", \"expect\": " << JsonText(ExpectationText(r.request->expect))
                 << ", \"sent\": " << (r.sent ? "true" : "false") << ", \"code\": "
                 << (r.exchange.code ? std::to_string(*r.exchange.code) : "null")
                 << ", \"met\": " << (r.met ? "true" : "false") << ", \"problem\": " << JsonText(r.problem)
                 << ", \"ms\": {\"connect\": " << Ms(times.connect) << ", \"send\": " << Ms(times.send)
                 << ", \"first_byte\": " << Ms(times.firstByte) << ", \"body\": " << Ms(times.body)
                 << ", \"total\": " << times.total << "}}";
        }
        json << "\n  ]}";
    }
    json << "\n]}\n";
    return json.str();
}

// The page's summary sits above the tables but needs totals over all runs, so the tables are
// collected into a string first and the summary is added last.
std::string HtmlReport(std::span<const SetRun> runs) {
    std::size_t requests = 0, met = 0;
    std::string tables;
    for (const SetRun& run : runs) {
        tables += "<h2>" + XmlText(PathUtf8(run.set.file.filename())) + "</h2>\n<table><thead><tr><th>#</th><th>request</th>"
                  "<th>expect</th><th>code</th><th>verdict</th><th>connect</th><th>send</th><th>first byte</th>"
                  "<th>body</th><th>total ms</th></tr></thead><tbody>\n";
        for (std::size_t i = 0; i < run.results.size(); ++i) {
            const StepResult& r = run.results[i];
            const StageDurations& t = r.exchange.times;
            ++requests;
            // A bool adds as 0 or 1, so this counts met requests.
            met += r.met;
            // Each stage cell shows "-" when the stage was never reached.
            const auto ms = [](const std::optional<long long>& value) {
                return "<td class=\"n\">" + (value ? std::to_string(*value) : std::string("-")) + "</td>";
            };
            // Each request gives two rows. The first holds results, classed "ok" or "failed" for
            // the page's styles. The second spans the other nine columns with the whole response,
            // broken into lines and escaped for HTML.
            tables += std::string("<tr class=\"") + (r.met ? "ok" : "failed") + "\"><td>" + std::to_string(i + 1) +
                      "</td><td>" + XmlText(r.request->name) + "</td><td>" + XmlText(ExpectationText(r.request->expect)) +
                      "</td><td>" + (r.exchange.code ? std::to_string(*r.exchange.code) : "-") + "</td><td>" +
                      XmlText(VerdictWords(r)) + "</td>" + ms(t.connect) + ms(t.send) + ms(t.firstByte) + ms(t.body) +
                      ms(std::optional<long long>(t.total)) + "</tr>\n<tr><td></td><td colspan=\"9\"><pre>" +
                      XmlText(ShownServerText(r.exchange.response, LineBreaks::kLines)) + "</pre></td></tr>\n";
        }
        tables += "</tbody></table>\n";
    }
    // met is counted only among requests, so requests - met cannot go below zero.
    const std::string summary = std::to_string(requests) + " requests: " + std::to_string(met) + " as expected, " +
                                std::to_string(requests - met) + " not";
    return HtmlPage("TestOrvek run", "<h1>TestOrvek run</h1>\n<p class=\"summary\" id=\"summary\">" + XmlText(summary) +
                                         "</p>\n" + tables);
}

}  // namespace orvek::sets
