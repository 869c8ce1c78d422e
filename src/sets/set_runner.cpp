/*
 * Runs a request set one request at a time and judges each answer. RunSet walks the requests.
 * RunStep makes each one through PrepareStep, which layers fields onto the form and then fills the
 * payload's {{NAME}} places or builds the sample before assembling it. RunStep then sends it with
 * SendExchange and checks the answer with Judge. One captured map (code page 936 bytes) lives for
 * the whole run, so a value captured by one request fills the places of later ones. The remaining
 * functions turn results into tables, verdict words, summaries and exit statuses, and build sample
 * sets.
 */
#include "sets/set_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <re2/re2.h>

#include "codec/codec.h"
#include "reports/report_text.h"
#include "request/form_input.h"
#include "run/kept_of.h"
#include "run/exit_status.h"
#include "run/send_exchange.h"

namespace orvek::sets {
namespace {

// The captured value (code page 936), or nothing when the answer has none.
std::optional<std::string> Take(const Capture& capture, const std::string& body) {
    if (capture.line) {
        const std::vector<std::string> lines = BodyLines(body);
        if (*capture.line > static_cast<int>(lines.size())) return std::nullopt;
        return lines[static_cast<std::size_t>(*capture.line - 1)];
    }
    // Matched on UTF-8, so that a Chinese character is never cut apart.
    const std::string text = GbkToUtf8Text(body);
    std::string group;
    std::optional<std::string> found;
    // The first capturing group of the first match is taken and converted back to code page 936,
    // matching the map every other value lives in.
    if (RE2::PartialMatch(text, *capture.expression, &group)) found = std::move(group);
    if (!found) return std::nullopt;
    return Utf8ToGbkText(*found);
}

// Holds the answer against the request's expectation and takes its
// captures: why not, UTF-8, or nothing when everything held.
std::optional<std::string> Judge(const SetRequest& request, const ExchangeOutcome& exchange,
                                 std::map<std::string, std::string>& captured) {
    // With no answer there is no code to judge, so the reason is how the exchange ended.
    if (!exchange.answered()) return EndingText(exchange);
    const std::int32_t code = *exchange.code;
    if (!Holds(request.expect, code)) {
        return "expected " + ExpectationText(request.expect) + ", got " + std::to_string(code);
    }
    // The expected text is written in UTF-8 while the body is code page 936, so the text is
    // converted before the search.
    if (request.expect.bodyContains &&
        exchange.body.find(Utf8ToGbkText(*request.expect.bodyContains)) == std::string::npos) {
        return "the body does not contain \"" + *request.expect.bodyContains + "\"";
    }
    // Captures are taken in order and the first that finds nothing stops the judging. Values
    // stored by earlier captures of the same request stay in the map.
    for (const Capture& capture : request.captures) {
        const auto value = Take(capture, exchange.body);
        if (!value) return "capture " + capture.name + " found nothing";
        captured[capture.name] = *value;
    }
    return std::nullopt;
}

}  // namespace

// Scans left to right and copies the text between places unchanged. For example "id={{X}}" with X
// = "7" becomes "id=7". A "{{" with no "}}" after it ends the scan, so the rest is copied as it
// stands.
Done FillPlaces(GbkText& gbk, const std::map<std::string, std::string>& values) {
    const std::string& text = gbk.bytes();
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find("{{", at);
        if (open == std::string::npos) break;
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string::npos) break;
        // Names are not trimmed, so {{ X }} looks up " X ".
        const std::string name = text.substr(open + 2, close - open - 2);
        // A quoted name is itself: how a payload carries "{{" as text.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            out.append(text, at, open - at).append(name, 1, name.size() - 2);
            at = close + 2;
            continue;
        }
        const auto value = values.find(name);
        // The error returns before gbk is assigned, so the caller's text is left untouched.
        if (value == values.end()) return Error{"nothing to put in {{" + GbkToUtf8Text(name) + "}}"};
        out.append(text, at, open - at).append(value->second);
        at = close + 2;
    }
    out.append(text, at, std::string::npos);
    gbk = GbkText(std::move(out));
    return {};
}

bool Holds(const Expectation& expect, std::int32_t code) {
    switch (expect.kind) {
        case Expectation::Kind::kSuccess: return IsSuccessCode(code);
        case Expectation::Kind::kFailure: return !IsSuccessCode(code);
        case Expectation::Kind::kCodes:
            // With kCodes and an empty list, no code ever holds.
            for (const std::int32_t wanted : expect.codes) {
                if (wanted == code) return true;
            }
            return false;
    }
    // This line is reached only by a value outside the three kinds.
    return false;
}

std::string ExpectationText(const Expectation& expect, bool codesOnly) {
    std::string text;
    switch (expect.kind) {
        case Expectation::Kind::kSuccess: text = "success"; break;
        case Expectation::Kind::kFailure: text = "failure"; break;
        case Expectation::Kind::kCodes:
            // A single code is written bare ("1") and several are written in brackets ("[1, -3]").
            // An empty list gives "[]".
            if (expect.codes.size() == 1) {
                text = std::to_string(expect.codes[0]);
            } else {
                text = "[";
                for (std::size_t i = 0; i < expect.codes.size(); ++i) {
                    text += (i == 0 ? "" : ", ") + std::to_string(expect.codes[i]);
                }
                text += "]";
            }
            break;
    }
    // The results table passes codesOnly so the body text does not widen its narrow expect column.
    if (expect.bodyContains && !codesOnly) text += " and the body contains \"" + *expect.bodyContains + "\"";
    return text;
}

Result<PreparedStep> PrepareStep(const RequestSet& set, const SetRequest& request,
                                                   const RunSettings& settings,
                                                   const std::map<std::string, std::string>& captured) {
    PreparedStep step;
    // The layers apply in this order: environment, the set's defaults, the request's fields, then
    // the command-line overrides. The merged fields are kept in the step for LimitsOf.
    step.fields = settings.environment.With(set.defaults).With(request.fields).With(settings.overrides);
    FormState& form = step.form;
    // The form starts from the settings file's form, and the request's family sets the action
    // before the fields are applied.
    form = settings.base;
    form.action = request.family;
    if (Done applied = ApplyLayer(form, step.fields); !applied) return applied.error();
    // The clock is read once, so {{DATE}} and a sample's date come from one moment, and a test
    // clock can fix them.
    const LocalTime now = settings.clock();
    GbkText payload;
    if (request.payload) {
        std::map<std::string, std::string> values = captured;
        // The built-in names are assigned after the captures are copied, so they replace any
        // capture named PID, CID, DATE or RUN.
        values["PID"] = form.pid.bytes();
        values["CID"] = form.cid.bytes();
        values["DATE"] = PlatformDate(now);
        // RunSet always supplies a run number; only a direct caller with an empty one draws a
        // fresh number on each call.
        values["RUN"] = settings.runNumber.empty() ? NewRunNumber() : settings.runNumber;
        payload = *request.payload;
        if (Done filled = FillPlaces(payload, values); !filled) return filled.error();
    } else {
        payload = *BuildSamplePayload(request.family, request.operation, form.pid, form.cid, now);
    }
    PreparedRequest prepared = PreparePayload(form, std::move(payload), FormCommand::kSend);
    if (prepared.failure) return Error{ToUtf8(prepared.failure->message).bytes()};
    if (!prepared.request) return Error{std::string("no API type chosen")};
    step.request = std::move(*prepared.request);
    return step;
}

namespace {

// One request of a set: made, sent and judged.
StepResult RunStep(const RequestSet& set, std::size_t index, const RunSettings& settings, const RunHooks& hooks,
                   std::map<std::string, std::string>& captured) {
    const SetRequest& request = set.requests[index];
    StepResult result;
    result.request = &request;
    auto step = PrepareStep(set, request, settings, captured);
    // A step that cannot be made is never sent: sent and met stay false, the problem is the
    // reason, and onSending, onKept and the send itself are skipped.
    if (const Error* problem = step.failed()) {
        result.problem = problem->reason;
        return result;
    }
    const PreparedStep& prepared = (*step);
    result.form = prepared.form;
    // The hook gets the header and body as one string, which are the bytes that go out.
    if (hooks.onSending) hooks.onSending(prepared.form, prepared.request.header + prepared.request.body);
    SendHooks send;
    send.stop = hooks.stop;
    if (hooks.onStage) send.onStage = hooks.onStage;
    result.exchange = SendExchange(prepared.form.host, prepared.form.port, request.family, prepared.request,
                                   LimitsOf(prepared.fields), send);
    // The log names the request it is of, as the window shows it while it runs.
    result.exchange.log.insert(0, Utf8ToGbkText(RequestHeading(set, index)));
    // The exchange is recorded before judging, so a kept record exists even when a capture later
    // fails.
    if (hooks.onKept) {
        KeptExchange kept = KeptOf(prepared.form, ToGbk(Utf8Text(request.name)), result.exchange);
        kept.setName = Utf8Text(PathUtf8(set.file.filename()));
        kept.requestName = Utf8Text(request.name);
        hooks.onKept(kept);
    }
    result.sent = true;
    result.problem = Judge(request, result.exchange, captured).value_or("");
    // A request is met exactly when Judge gave no reason.
    result.met = result.problem.empty();
    return result;
}

}  // namespace

std::string RequestHeading(const RequestSet& set, std::size_t index) {
    // Indexes count from 0 but are shown from 1: index 1 of day.toml gives "== day.toml #2 name".
    return "== " + PathUtf8(set.file.filename()) + " #" + std::to_string(index + 1) + " " + set.requests[index].name;
}

std::string NewRunNumber() {
    static std::atomic<long long> last{0};
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count() % 10'000'000'000LL;
    long long seen = last.load();
    long long number = now;
    // Two runs begun in one millisecond still differ.
    do {
        number = now > seen ? now : (seen + 1) % 10'000'000'000LL;
    } while (!last.compare_exchange_weak(seen, number));
    char digits[16];
    // %010lld pads with zeros to ten digits, so 42 becomes "0000000042".
    std::snprintf(digits, sizeof digits, "%010lld", number);
    return digits;
}

std::vector<StepResult> RunSet(const RequestSet& set, const RunSettings& given, const RunHooks& hooks) {
    RunSettings settings = given;
    // The number is drawn once per set, so every request of one run fills {{RUN}} with the same
    // digits.
    if (settings.runNumber.empty()) settings.runNumber = NewRunNumber();
    std::vector<StepResult> results;
    std::map<std::string, std::string> captured;  // code page 936
    for (std::size_t index = 0; index < set.requests.size(); ++index) {
        // Stopping is asked only between requests; a request already sending is ended through the
        // stop object instead.
        if (hooks.stopped && hooks.stopped()) break;
        const SetRequest& request = set.requests[index];
        if (hooks.onStart) hooks.onStart(request, index);
        results.push_back(RunStep(set, index, settings, hooks, captured));
        if (hooks.onResult) hooks.onResult(results.back());
        // With failFast the run ends after the first unmet request, including one that could not
        // be made.
        if (settings.failFast && !results.back().met) break;
    }
    return results;
}

std::string Padded(const std::string& utf8, std::size_t width) {
    // Columns are counted as code page 936 bytes: "ab" counts 2, and one Chinese character counts
    // 2 as well. Text at or over the width is returned unpadded, which shifts the rest of its row.
    const std::size_t columns = Utf8ToGbkText(utf8).size();
    return columns >= width ? utf8 : utf8 + std::string(width - columns, ' ');
}

std::string VerdictWords(const StepResult& result, RunWords words) {
    if (words == RunWords::kScript) return result.met ? "ok" : "FAILED: " + result.problem;
    // 通过 / 未通过
    return result.met ? "\xe9\x80\x9a\xe8\xbf\x87(ok)" : "\xe6\x9c\xaa\xe9\x80\x9a\xe8\xbf\x87(FAILED): " + result.problem;
}

std::string ResultsTable(std::span<const SetRun> runs, RunWords words) {
    const bool script = words == RunWords::kScript;
    // 文件 请求 期望 返回码 毫秒 结果
    // A terminal's table keeps within 80 columns to the verdict's first word;
    // the window's headings, in two languages, need more.
    const std::size_t kFile = script ? 18 : 20, kRequest = 28, kExpect = script ? 8 : 12;
    std::string table = script ? Padded("file", kFile) + ' ' + Padded("request", kRequest) + ' ' +
                                     Padded("expect", kExpect) + "   code      ms  verdict\n"
                               : Padded("\xe6\x96\x87\xe4\xbb\xb6(file)", kFile) + ' ' +
                                     Padded("\xe8\xaf\xb7\xe6\xb1\x82(request)", kRequest) + ' ' +
                                     Padded("\xe6\x9c\x9f\xe6\x9c\x9b(expect)", kExpect) +
                                     " \xe8\xbf\x94\xe5\x9b\x9e\xe7\xa0\x81    \xe6\xaf\xab\xe7\xa7\x92  "
                                     "\xe7\xbb\x93\xe6\x9e\x9c(verdict)\n";
    std::size_t met = 0, total = 0;
    for (const SetRun& run : runs) {
        for (const StepResult& r : run.results) {
            ++total;
            if (r.met) ++met;
            char numbers[48];
            const auto& code = r.exchange.code;
            // The code is right-aligned in six columns and the total in seven; an absent code
            // shows "-".
            std::snprintf(numbers, sizeof numbers, " %6s %7lld  ", code ? std::to_string(*code).c_str() : "-",
                          r.exchange.times.total);
            // Names and words a set's author or a server chose: shown, never obeyed by a terminal.
            const auto shown = [](const std::string& utf8) { return ShownAsUtf8(utf8, true, false); };
            table += Padded(shown(PathUtf8(run.set.file.filename())), kFile) + ' ' +
                     Padded(shown(r.request->name), kRequest) + ' ' +
                     Padded(ExpectationText(r.request->expect, true), kExpect) + numbers + shown(VerdictWords(r, words)) +
                     '\n';
        }
    }
    const std::string n = std::to_string(total), m = std::to_string(met), k = std::to_string(total - met);
    const std::string tally = n + " requests: " + m + " as expected, " + k + " not";
    // The English tally is also the last line of the window's version, in brackets.
    if (script) return table + tally + "\n";
    // 共 N 个请求: M 个符合预期, K 个不符合
    return table + "\xe5\x85\xb1 " + n + " \xe4\xb8\xaa\xe8\xaf\xb7\xe6\xb1\x82: " + m +
           " \xe4\xb8\xaa\xe7\xac\xa6\xe5\x90\x88\xe9\xa2\x84\xe6\x9c\x9f, " + k +
           " \xe4\xb8\xaa\xe4\xb8\x8d\xe7\xac\xa6\xe5\x90\x88 (" + tally + ")\n";
}

std::vector<std::string> BodyLines(std::string_view body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Because the loop allows start == size, an empty body gives one empty line and a body ending
    // in "\n" gives a trailing empty line. "a\r\nb" gives "a" and "b".
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string line(body.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

RunSummary SummarizeRun(const SetRun& run, bool stopped, std::size_t started, RunWords words) {
    const std::string table = ResultsTable(std::span(&run, 1), words);
    RunSummary summary;
    // The table always ends in "\n", so the split leaves no empty last element and the last line
    // is the tally.
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = table.find('\n', start);
        summary.lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    summary.tally = summary.lines.back() + (stopped ? ", stopped" : "");
    if (stopped && words == RunWords::kWindow) summary.tally = summary.lines.back() + ", \xe5\xb7\xb2\xe5\x81\x9c\xe6\xad\xa2(stopped)";
    if (!stopped) return summary;
    // `started` counts requests that began, from 1, while `done` counts those with results.
    const std::size_t total = run.set.requests.size(), done = run.results.size();
    std::string line = "\xe5\xb7\xb2\xe5\x81\x9c\xe6\xad\xa2 (stopped)";  // 已停止
    std::size_t unsent = total - done;
    // Example: with 5 requests, 2 results and started 3, request #3 was in flight, so the line
    // names #3 and reports 2 not sent, leaving out the one that may have reached the server.
    if (started > done) {  // in the middle of a request
        line += " at #" + std::to_string(started) + " " + run.set.requests[started - 1].name +
                " (\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8\xe5\x8f\xaf\xe8\x83\xbd\xe5\xb7\xb2\xe5\xa4\x84\xe7\x90\x86:"  // 服务器可能已处理
                " the server may have applied it)";
        unsent = total - started;
    }
    summary.lines.push_back(line + "; " + std::to_string(unsent) + " not sent");
    return summary;
}

std::string RunProgressText(const RequestSet& set, std::size_t index) {
    // The position is shown from 1 against the set's total, e.g. 2/5.
    return "\xe8\xaf\xb7\xe6\xb1\x82\xe9\x9b\x86 " + std::to_string(index + 1) + "/" +  // 请求集
           std::to_string(set.requests.size()) + ": " + set.requests[index].name;
}

std::optional<std::string> OwnAim(const RequestSet& set) {
    const auto aim = [](const Fields& fields) -> std::optional<std::string> {
        std::string words;
        const auto add = [&words](const std::string& word) { words += (words.empty() ? "" : ", ") + word; };
        if (fields.host) add("host " + *fields.host);
        if (fields.port) add("port " + *fields.port);
        // Only the word "key" is added, never the key's value.
        if (fields.key) add("key");
        if (fields.keyFile) add("key_file");
        if (words.empty()) return std::nullopt;
        return words;
    };
    // The set's defaults are checked before any request, and the first layer that names something
    // wins.
    if (auto words = aim(set.defaults)) return words;
    for (const SetRequest& request : set.requests) {
        if (auto words = aim(request.fields)) return words;
    }
    return std::nullopt;
}

int SetExitStatus(const std::vector<StepResult>& results) {
    int status = kExitSuccess;
    for (const StepResult& result : results) {
        // An unanswered sent request returns at once, outranking any failure seen before it. A
        // request never made counts as unmet, not as a transport failure.
        if (result.sent && !result.answered()) return kExitTransportFailure;
        if (!result.met) status = kExitPlatformFailure;
    }
    return status;
}

int SetsExitStatus(std::span<const SetRun> runs) {
    int status = kExitSuccess;
    // Each set is judged alone and WorseExit keeps the worse of the statuses.
    for (const SetRun& run : runs) status = WorseExit(status, SetExitStatus(run.results));
    return status;
}

Result<RequestSet> SampleSet(ActionKind family, const std::optional<std::string>& operation) {
    RequestSet set;
    const auto operations = OperationCatalogue(family);
    for (int position = 0; position < static_cast<int>(operations.size()); ++position) {
        // With an operation named, only the position OperationPosition gives for it is kept. Each
        // request keeps the default success expectation and no payload, so its sample is built
        // when it runs.
        if (operation && OperationPosition(family, *operation) != position) continue;
        SetRequest request;
        request.family = family;
        request.operation = position;
        request.name = std::string(FamilyName(family)) + " " + GbkToUtf8Text(operations[position]);
        set.requests.push_back(std::move(request));
    }
    // No requests means the named operation matched no position, or the family has no operations.
    if (set.requests.empty()) return Error{UnknownOperationMessage(family, operation.value_or(""))};
    return set;
}

}  // namespace orvek::sets
