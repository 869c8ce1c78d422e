// A comparison's results and what is made of them: the terminal's table,
// JUnit, JSON, a self-contained HTML page, and the exit status.
#pragma once

#include <string>
#include <vector>

#include "compare/compare.h"
#include "sets/baseline.h"
#include "sets/set_reports.h"
#include "sets/set_runner.h"
#include "request/protocol.h"

namespace orvek::compare {

struct ComparedRequest {
    std::string name;  // UTF-8; "NAME #2" for the second request of that name
    ActionKind family = ActionKind::kGeneral;
    // A request only one side has (new in the set, gone from it) has no
    // answer on the other.
    bool inA = true, inB = true;
    Answer a, b;
    std::string note;  // UTF-8: what is worth knowing but no difference ("was request 3 in the baseline")
    std::vector<Difference> differences;
    double secondsA = 0, secondsB = 0;
};

struct Comparison {
    std::string title;  // UTF-8: the set's file name
    std::string a, b;   // UTF-8: what each side is ("127.0.0.1:8080", "baseline day.toml")
    std::string note;   // UTF-8: said before the requests ("the baseline was kept of another set: x.toml")
    std::vector<ComparedRequest> requests;
};

// A row a request (its name, each side's code or ending, how many
// differences) and under it each difference, within 80 columns but for the
// differences' own text; then "N requests: M the same, K different".
std::string ComparisonTable(const Comparison& comparison);
// A case a request, failed with its differences as text.
std::vector<reports::ReportSuite> ComparisonSuites(const Comparison& comparison);
std::string ComparisonJson(const Comparison& comparison);
// One page that needs no network: the summary, a row a request with both
// answers side by side and the lines that differ marked.
std::string ComparisonHtml(const Comparison& comparison);
// How many requests differ.
std::size_t DifferentRequests(const Comparison& comparison);
// 0 when no request differs, 2 when a side could not be reached, else 1.
int ComparisonExitStatus(const Comparison& comparison);

// Request `request` of `set` (family `family`) with its answer on each side,
// compared by the set's rules and the request's own.
ComparedRequest CompareRequest(const sets::RequestSet& set, const sets::SetRequest& request, ActionKind family, Answer a,
                               Answer b);

// A run's answers, to compare later runs with.
sets::Baseline BaselineOf(const sets::SetRun& run);
// Each answer of `run` (side b) next to the baseline's for the same request
// (side a, named `label`), matched by name (and, for names that repeat, by
// which of them it is): a request only the set has is "new in the set", one
// only the baseline has "gone from the set", each a difference; a baseline
// of another set is said to be one.
Comparison AgainstBaseline(const sets::Baseline& baseline, const std::string& label, const sets::SetRun& run);

}  // namespace orvek::compare
