/*
 * Turns compared answers into what a tester reads (a terminal table, JUnit suites, JSON, one HTML
 * page, an exit status) and builds a Comparison from a kept baseline and a new set run.
 * AgainstBaseline pairs each run result with the baseline answer of the same name and occurrence
 * and compares each pair through CompareRequest, with the set's ignore rules and the request's
 * merged. NoteMoves then notes the pairs that came out of order, and the baseline answers no
 * result took are added last. BaselineOf keeps a run's answers so that later runs can be compared
 * with them. Every writer reads the same Comparison and counts through DifferentRequests.
 */
#include "compare/compare_report.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <cstdio>
#include <string_view>

#include "codec/codec.h"
#include "codec/shown_text.h"
#include "run/exit_status.h"
#include "reports/report_html.h"
#include "reports/report_text.h"
#include "sets/set_runner.h"

namespace orvek::compare {
namespace {

// A side's column: "-" when the request is not on that side, the result code only when the
// exchange was answered and a code was read, else the ending's word; so an answer whose code could
// not be read shows "answered".
std::string SideText(const Answer& answer, bool present = true) {
    if (!present) return "-";
    if (answer.ending == Ending::kAnswered && answer.code) return std::to_string(*answer.code);
    return EndingName(answer.ending);
}

// A request's name on a terminal: it may hold anything a set's TOML can.
std::string ShownName(const std::string& utf8) { return ShownAsUtf8(utf8, true, false); }

// Only the two endings in which no connection was made count here; a time-out or any other ending
// is a plain difference.
bool Unreachable(const Answer& answer) {
    return answer.ending == Ending::kNoConnection || answer.ending == Ending::kNoSocket;
}


// "the same" is the total less the requests with any difference, so a request new in the set or
// gone from it counts as different, since each carries its "request" difference: 5 requests with 2
// different gives "5 requests: 3 the same, 2 different".
std::string Summary(const Comparison& comparison) {
    const std::size_t different = DifferentRequests(comparison);
    return std::to_string(comparison.requests.size()) + " requests: " +
           std::to_string(comparison.requests.size() - different) + " the same, " + std::to_string(different) +
           " different";
}

// The answer as text for the page, each line marked when a difference names
// it (the code's line for a different code).
std::string AnswerHtml(const Answer& answer, const std::vector<Difference>& differences) {
    const auto marked = [&differences](const std::string& field) {
        for (const Difference& difference : differences) {
            if (difference.field == field || (difference.field == "code" && field == "line 1")) return true;
        }
        return false;
    };
    // Bytes as ShownServerText shows them, then escaped for the page, so NUL or bytes that are no
    // character still make text.
    const auto shown = [](std::string_view bytes) { return XmlText(ShownServerText(bytes)); };
    std::string html = "<pre>";
    // An answer that did not end in an answer gets its ending first, above whatever bytes did
    // come.
    if (answer.ending != Ending::kAnswered) html += "<mark>(" + XmlText(EndingName(answer.ending)) + ")</mark>\n";
    // The head runs up to the first blank line; with none, npos makes substr take the whole
    // response as the head and no body lines are shown.
    const std::size_t headerEnd = answer.response.find("\r\n\r\n");
    const std::string_view head = std::string_view(answer.response).substr(0, headerEnd);
    // Each CRLF-ended line; the last one, with no CRLF, ends at head.size(), and start then passes
    // the end and stops the loop. For "HTTP/1.0 200 OK\r\nX: 1" the lines are bytes 0 to 15 and 17
    // to 21.
    for (std::size_t start = 0; start < head.size();) {
        const std::size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        // A header line is marked by the text before its first colon; the status line has no colon
        // and is never marked as a header.
        const bool mark = colon != std::string_view::npos && marked("header " + std::string(line.substr(0, colon)));
        html += (mark ? "<mark>" + shown(line) + "</mark>" : shown(line)) + "\n";
        start = end + 2;
    }
    if (headerEnd != std::string::npos) {
        html += "\n";
        // Body lines are numbered from 1, as the differences name them.
        for (std::size_t i = 0; i < answer.lines.size(); ++i) {
            const bool mark = marked("line " + std::to_string(i + 1));
            html += (mark ? "<mark>" + shown(answer.lines[i]) + "</mark>" : shown(answer.lines[i])) + "\n";
        }
    }
    // A line only the other side has is marked where it is missing.
    for (const Difference& difference : differences) {
        // A "line N" difference with N beyond this side's lines means only the other side has that
        // line; it is shown as "(line N: none)" after this side's lines, but only for a side that
        // answered.
        if (difference.field.rfind("line ", 0) == 0 &&
            std::stoul(difference.field.substr(5)) > answer.lines.size() && answer.ending == Ending::kAnswered) {
            html += "<mark>(" + XmlText(difference.field) + ": none)</mark>\n";
        }
    }
    return html + "</pre>";
}

// The "only" checkbox toggles the class "hidden" on every body row of class "same"; the answers
// row under a request carries "same" too, so it goes with its row.
constexpr char kScript[] =
    "document.getElementById('only').addEventListener('change',function(e){"
    "document.querySelectorAll('tbody tr.same').forEach(function(r){r.classList.toggle('hidden',e.target.checked);});});";

}  // namespace

// A request counts once however many differences it has; the bool adds 0 or 1.
std::size_t DifferentRequests(const Comparison& comparison) {
    std::size_t count = 0;
    for (const ComparedRequest& request : comparison.requests) count += !request.differences.empty();
    return count;
}

// The name, a and b columns are padded to 30, 16 and 16; each difference follows its row indented
// four spaces, then the note in parentheses. Names and notes go through ShownName since a set's
// TOML may hold any text.
std::string ComparisonTable(const Comparison& comparison) {
    std::string table = comparison.note.empty() ? std::string() : "note: " + ShownName(comparison.note) + "\n";
    table += sets::Padded("request", 30) + " " + sets::Padded("a", 16) + " " + sets::Padded("b", 16) + " differences\n";
    for (const ComparedRequest& request : comparison.requests) {
        table += sets::Padded(ShownName(request.name), 30) + " " + sets::Padded(SideText(request.a, request.inA), 16) +
                 " " + sets::Padded(SideText(request.b, request.inB), 16) + " " +
                 (request.differences.empty() ? std::string("-") : std::to_string(request.differences.size())) + "\n";
        for (const Difference& difference : request.differences) table += "    " + difference.text + "\n";
        if (!request.note.empty()) table += "    (" + ShownName(request.note) + ")\n";
    }
    return table + Summary(comparison) + "\n";
}

// One suite, a case a request, its time the longer side's. A differing request is an error when a
// side could not be reached, else failed; its message is the first difference and its text all of
// them, a line each. A request with no difference keeps the case's default verdict.
std::vector<reports::ReportSuite> ComparisonSuites(const Comparison& comparison) {
    reports::ReportSuite suite;
    suite.name = "compare " + comparison.title;
    for (const ComparedRequest& request : comparison.requests) {
        reports::ReportCase c;
        c.className = comparison.title;
        c.name = request.name;
        c.seconds = std::max(request.secondsA, request.secondsB);
        if (!request.differences.empty()) {
            c.verdict = Unreachable(request.a) || Unreachable(request.b) ? reports::ReportCase::Verdict::kError
                                                                          : reports::ReportCase::Verdict::kFailed;
            c.type = "difference";
            c.message = request.differences.front().text;
            for (const Difference& difference : request.differences) c.text += difference.text + "\n";
        }
        suite.cases.push_back(std::move(c));
    }
    return {suite};
}

// Each string goes through JsonText; "different" at the end repeats DifferentRequests so that a
// reader need not count.
std::string ComparisonJson(const Comparison& comparison) {
    std::string json = "{\"title\": " + JsonText(comparison.title) + ", \"a\": " + JsonText(comparison.a) +
                       ", \"b\": " + JsonText(comparison.b) + ", \"note\": " + JsonText(comparison.note) +
                       ",\n \"requests\": [";
    for (std::size_t i = 0; i < comparison.requests.size(); ++i) {
        const ComparedRequest& r = comparison.requests[i];
        json += std::string(i == 0 ? "\n  " : ",\n  ") + "{\"name\": " + JsonText(r.name) + ", \"a\": " +
                JsonText(SideText(r.a, r.inA)) + ", \"b\": " + JsonText(SideText(r.b, r.inB)) +
                ", \"note\": " + JsonText(r.note) + ", \"differences\": [";
        for (std::size_t k = 0; k < r.differences.size(); ++k) {
            json += std::string(k == 0 ? "" : ", ") + "{\"field\": " + JsonText(r.differences[k].field) +
                    ", \"text\": " + JsonText(r.differences[k].text) + "}";
        }
        json += "]}";
    }
    return json + "\n], \"different\": " + std::to_string(DifferentRequests(comparison)) + "}\n";
}

// Two table rows a request: the summary, of class "same" or "different", and under it both answers
// side by side, "(none)" for a side the request is not on. Both sides' answers are marked by the
// same differences.
std::string ComparisonHtml(const Comparison& comparison) {
    std::string body = "<h1>" + XmlText(comparison.title) + ": a " + XmlText(comparison.a) + ", b " + XmlText(comparison.b) +
                       "</h1>\n<p class=\"summary\" id=\"summary\">" + XmlText(Summary(comparison)) + "</p>\n" +
                       (comparison.note.empty() ? std::string() : "<p class=\"note\">" + XmlText(comparison.note) + "</p>\n") +
                       "<p><label><input type=\"checkbox\" id=\"only\"> only the requests that differ</label></p>\n"
                       "<table><thead><tr><th>#</th><th>request</th><th>a</th><th>b</th><th>differences</th></tr></thead>"
                       "<tbody>\n";
    for (std::size_t i = 0; i < comparison.requests.size(); ++i) {
        const ComparedRequest& r = comparison.requests[i];
        const char* kind = r.differences.empty() ? "same" : "different";
        body += std::string("<tr class=\"") + kind + "\"><td>" + std::to_string(i + 1) + "</td><td>" + XmlText(r.name) +
                "</td><td>" + XmlText(SideText(r.a, r.inA)) + "</td><td>" + XmlText(SideText(r.b, r.inB)) + "</td><td>";
        if (r.differences.empty()) {
            body += "the same";
        } else {
            body += "<ul>";
            for (const Difference& difference : r.differences) body += "<li>" + XmlText(difference.text) + "</li>";
            body += "</ul>";
        }
        body += std::string("</td></tr>\n<tr class=\"") + kind + " answers\"><td></td><td colspan=\"4\"><div class=\"sides\"><div>" +
                (r.inA ? AnswerHtml(r.a, r.differences) : "<pre>(none)</pre>") + "</div><div>" +
                (r.inB ? AnswerHtml(r.b, r.differences) : "<pre>(none)</pre>") + "</div></div></td></tr>\n";
    }
    return HtmlPage("TestOrvek compare " + comparison.title, body + "</tbody></table>\n", kScript);
}

// Every request is checked for an unreachable side before any difference counts, so one
// unreachable side among ten differing requests still gives the transport failure status.
int ComparisonExitStatus(const Comparison& comparison) {
    for (const ComparedRequest& request : comparison.requests) {
        if (Unreachable(request.a) || Unreachable(request.b)) return kExitTransportFailure;
    }
    return DifferentRequests(comparison) > 0 ? kExitPlatformFailure : kExitSuccess;
}

// The answers are moved into the result first, and Compare reads those copies.
ComparedRequest CompareRequest(const sets::RequestSet& set, const sets::SetRequest& request, ActionKind family, Answer a,
                               Answer b) {
    ComparedRequest compared;
    compared.name = request.name;
    compared.family = family;
    compared.a = std::move(a);
    compared.b = std::move(b);
    // The set's rules first, then the request's appended, all in one Rules.
    sets::IgnoreRules ignore = set.ignore;
    ignore.insert(ignore.end(), request.ignore.begin(), request.ignore.end());
    compared.differences = Compare(compared.a, compared.b, family, Rules(ignore));
    return compared;
}

// The source names the host and port of the first result only. Each answer is kept with its
// request's name, action, the ending as a word (read back by EndingNamed in KeptAnswer), the bytes
// received and the code.
sets::Baseline BaselineOf(const sets::SetRun& run) {
    sets::Baseline baseline;
    baseline.set = PathUtf8(run.set.file.filename());
    baseline.source = baseline.set;
    if (!run.results.empty()) {
        const FormState& form = run.results.front().form;
        baseline.source += " against " + ToUtf8(form.host).bytes() + ":" + std::to_string(form.port);
    }
    for (const sets::StepResult& result : run.results) {
        baseline.answers.push_back({result.request->name, result.form.action, EndingName(result.exchange.ending),
                                    result.exchange.response, result.exchange.code});
    }
    return baseline;
}

namespace {

// A baseline's answer as a comparison reads it: with the code kept, or read
// by the one response reader when an earlier TestOrvek kept none.
Answer KeptAnswer(const sets::BaselineAnswer& answer) {
    // A word that names no ending becomes kNotStarted, and the answer is still compared.
    const Ending ending = EndingNamed(answer.ending).value_or(Ending::kNotStarted);
    return answer.code ? AnswerOf(ending, answer.code, answer.response) : AnswerOf(ending, answer.response);
}

// "name", then "name #2" for the second request of the same name.
std::string Occurrence(const std::string& name, std::size_t nth) {
    // nth counts from 1: the third "login" is "login #3".
    return nth == 1 ? name : name + " #" + std::to_string(nth);
}

// The requests found in the baseline that came in another order: all but
// the longest run of them that kept the baseline's order, so that a request
// added or taken away moves nothing, and a request moved is the one named.
void NoteMoves(Comparison& comparison, const std::vector<std::pair<std::size_t, std::size_t>>& matched) {
    // The longest increasing run of baseline positions (patience sorting).
    std::vector<std::size_t> tails, previous(matched.size(), SIZE_MAX), tailAt;
    // Patience sorting over the baseline positions: tails[l] holds the smallest last position of
    // an increasing run of length l+1, tailAt the k that ended it, previous[k] the k before it.
    // For positions 0, 2, 1, 3: tails becomes [0], [0, 2], [0, 1] (1 replaces 2, previous of it
    // 0), [0, 1, 3] (previous 2).
    for (std::size_t k = 0; k < matched.size(); ++k) {
        const auto place = std::lower_bound(tails.begin(), tails.end(), matched[k].second);
        const auto length = static_cast<std::size_t>(place - tails.begin());
        if (length > 0) previous[k] = tailAt[length - 1];
        if (place == tails.end()) {
            tails.push_back(matched[k].second);
            tailAt.push_back(k);
        } else {
            *place = matched[k].second;
            tailAt[length] = k;
        }
    }
    std::vector<bool> inOrder(matched.size(), false);
    // The run is walked back from its last member through previous; SIZE_MAX ends the walk, and
    // with nothing matched it never starts. For 0, 2, 1, 3 the members are 3, 1 and 0, and the
    // request at position 2 alone is noted moved, "was request 3 in the baseline".
    for (std::size_t k = tailAt.empty() ? SIZE_MAX : tailAt.back(); k != SIZE_MAX; k = previous[k]) inOrder[k] = true;
    for (std::size_t k = 0; k < matched.size(); ++k) {
        if (inOrder[k]) continue;
        comparison.requests[matched[k].first].note =
            "moved: was request " + std::to_string(matched[k].second + 1) + " in the baseline";
    }
}

}  // namespace

// Side a is the baseline under `label`, side b "this run"; a baseline with no set name is taken as
// of this set.
Comparison AgainstBaseline(const sets::Baseline& baseline, const std::string& label, const sets::SetRun& run) {
    Comparison comparison;
    comparison.title = PathUtf8(run.set.file.filename());
    comparison.a = label;
    comparison.b = "this run";
    if (!baseline.set.empty() && baseline.set != comparison.title) {
        comparison.note = "the baseline was kept of another set: " + baseline.set;
    }
    // Each baseline answer by its name and which of that name it is.
    std::map<std::pair<std::string, std::size_t>, std::size_t> kept;
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < baseline.answers.size(); ++i) {
        // The key is a name and which of that name it is, counted 1, 2, … in baseline order, so
        // each key is unique.
        kept.emplace(std::make_pair(baseline.answers[i].name, ++seen[baseline.answers[i].name]), i);
    }
    std::vector<bool> used(baseline.answers.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> matched;  // the request's row, its baseline answer
    // Counting starts over so that the run's second "login" finds the baseline's second "login",
    // wherever either stands.
    seen.clear();
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        const sets::StepResult& result = run.results[i];
        const std::size_t nth = ++seen[result.request->name];
        const auto found = kept.find({result.request->name, nth});
        ComparedRequest request;
        // No baseline answer of this name and occurrence: side a stays an empty Answer with inA
        // false, and the request carries one "request" difference.
        if (found == kept.end()) {
            request.family = result.form.action;
            request.b = AnswerOf(result.exchange);
            request.inA = false;
            request.differences.push_back({"request", "request: new in the set (not in the baseline)"});
        } else {
            const sets::BaselineAnswer& answer = baseline.answers[found->second];
            used[found->second] = true;
            request = CompareRequest(run.set, *result.request, result.form.action, KeptAnswer(answer),
                                     AnswerOf(result.exchange));
            // The row this request is about to take and its baseline position; only matched
            // requests go to NoteMoves, so a new request is never noted as moved.
            matched.emplace_back(comparison.requests.size(), found->second);
        }
        // Set after CompareRequest so that the occurrence suffix replaces the plain name; secondsA
        // stays 0, as a baseline keeps no times.
        request.name = Occurrence(result.request->name, nth);
        // The exchange's total in milliseconds: 1250 gives 1.25 seconds.
        request.secondsB = static_cast<double>(result.exchange.times.total) / 1000.0;
        comparison.requests.push_back(std::move(request));
    }
    NoteMoves(comparison, matched);
    seen.clear();
    // The occurrence is counted for every baseline answer before the used ones are skipped, so
    // names match the baseline's own counting: a baseline with two "login" and a run with one
    // gives a row "login #2".
    for (std::size_t i = 0; i < baseline.answers.size(); ++i) {
        const sets::BaselineAnswer& answer = baseline.answers[i];
        const std::size_t nth = ++seen[answer.name];
        if (used[i]) continue;
        ComparedRequest request;
        request.name = Occurrence(answer.name, nth);
        request.family = answer.family;
        request.inB = false;
        request.a = KeptAnswer(answer);
        request.differences.push_back({"request", "request: gone from the set (only in the baseline)"});
        // The baseline position counted from 1.
        request.note = "request " + std::to_string(i + 1) + " in the baseline";
        comparison.requests.push_back(std::move(request));
    }
    return comparison;
}

}  // namespace orvek::compare
