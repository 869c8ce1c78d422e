// Runs a request set: each request made on the form's road (sample or
// payload with its places filled, signed, assembled), sent, and held
// against its expectation; captures carry values to later requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "request/catalogue.h"
#include "request/form.h"
#include "results/exchange_timing.h"
#include "results/kept_exchange.h"
#include "results/progress_log.h"
#include "run/exchange_outcome.h"
#include "sets/request_set.h"
#include "transport/exchange.h"
#include "request/protocol.h"

namespace orvek::sets {

struct StepResult {
    const SetRequest* request = nullptr;
    bool sent = false;     // false: the request could not be made (form, payload, a missing capture)
    bool met = false;      // the expectation held (and every capture found its value)
    std::string problem;   // UTF-8: why it is not met; empty when met
    // The form the request was made from, and what came of sending it.
    FormState form;
    ExchangeOutcome exchange;

    bool answered() const { return exchange.answered(); }
};

struct RunSettings {
    FormState base;             // the settings file's form
    Fields environment;         // below the set: TESTORVEK_KEY
    Fields overrides;           // above the set and its requests: the command line
    bool failFast = false;      // stop at the first unmet expectation
    std::function<LocalTime()> clock = CurrentLocalTime;
    // {{RUN}}: ten digits that tell one run from every other, so that a set
    // can make fresh item numbers each time it runs; RunSet draws them when
    // empty (a comparison gives both sides the same).
    std::string runNumber;
};

// Ten digits from the time, in milliseconds, never the same twice in one program.
std::string NewRunNumber();

struct RunHooks {
    std::function<void(const SetRequest& request, std::size_t index)> onStart;
    // The request made and about to go out: the form it was made from and every byte of it.
    std::function<void(const FormState& form, const std::string& requestBytes)> onSending;
    std::function<void(const StageEvent& stage, const ProgressReport& report, long long ms)> onStage;
    // The record of each exchange that went out, before its result: what a
    // journal keeps and a history shows.
    std::function<void(const KeptExchange& kept)> onKept;
    std::function<void(const StepResult& result)> onResult;
    // Asked before each request; a running exchange is ended through `stop`.
    std::function<bool()> stopped;
    std::shared_ptr<ExchangeStop> stop;
};

// One request made on the form's road: the settings file's form, then the
// environment, the set's defaults, the request and the overrides; its
// payload (the sample, or its own with the places filled from `captured`
// and the form) signed and assembled.
struct PreparedStep {
    FormState form;
    AssembledRequest request;
    Fields fields;
};
// The step, or why it cannot be made (UTF-8).
Result<PreparedStep> PrepareStep(const RequestSet& set, const SetRequest& request,
                                                   const RunSettings& settings,
                                                   const std::map<std::string, std::string>& captured);

// "== day.toml #2 name": the line a request's log begins with, UTF-8.
std::string RequestHeading(const RequestSet& set, std::size_t index);

// Runs the requests in order; the results of those that ran.
std::vector<StepResult> RunSet(const RequestSet& set, const RunSettings& settings, const RunHooks& hooks);

// A set and the results of the requests of it that ran.
struct SetRun {
    RequestSet set;
    std::vector<StepResult> results;
};

// `utf8` with spaces after it up to `width` screen columns, a Chinese
// character counting two, as its two bytes of code page 936 do: for tables.
std::string Padded(const std::string& utf8, std::size_t width);

// Whose words a run's texts are in: the command line's (English, as scripts
// read them) or the window's (Chinese with English in brackets, as the
// dialog's own texts are).
enum class RunWords { kScript, kWindow };

// The summary of runs, UTF-8: a header, a row per request (file, name,
// expected codes, code, milliseconds, verdict) with columns counted as the
// screen shows them, and "N requests: M as expected, K not".
std::string ResultsTable(std::span<const SetRun> runs, RunWords words = RunWords::kScript);
// What came of one request: "ok" or "FAILED: " and why.
std::string VerdictWords(const StepResult& result, RunWords words = RunWords::kScript);

// The end of a run as the window tells it, UTF-8: the results table's lines
// and, for a run stopped after `started` requests had begun, where it
// stopped and how many were not sent; the tally for the status line.
struct RunSummary {
    std::vector<std::string> lines;
    std::string tally;  // "N requests: M as expected, K not", ", stopped" after it
};
RunSummary SummarizeRun(const SetRun& run, bool stopped, std::size_t started, RunWords words = RunWords::kScript);
// "请求集 2/5: name" while request `index` runs.
std::string RunProgressText(const RequestSet& set, std::size_t index);

// Where a set aims itself, UTF-8: "host 10.0.0.5, port 8080, key_file" for
// the first of its layers ([defaults], then its requests) that names a
// host, port, key or key file; nothing when none does.
std::optional<std::string> OwnAim(const RequestSet& set);

// 0 when every expectation held, 2 when any request got no answer, else 1.
int SetExitStatus(const std::vector<StepResult>& results);
// The same over several sets.
int SetsExitStatus(std::span<const SetRun> runs);

// A set of the samples of a family: every operation, or the one named (its
// letter or position), each expected to succeed; the set that run-all and
// load's samples run.
Result<RequestSet> SampleSet(ActionKind family, const std::optional<std::string>& operation = {});

// Every line of an answer's body (CR LF or LF ends one), as captures and
// comparisons count them from 1.
std::vector<std::string> BodyLines(std::string_view body);

// Whether `code` meets the expectation's codes (the body is not looked at).
bool Holds(const Expectation& expect, std::int32_t code);

// The expectation as a tester wrote it: "1", "[1, -3]", "success", "failure",
// with "and the body contains …" after it unless `codesOnly`.
std::string ExpectationText(const Expectation& expect, bool codesOnly = false);

// `text` (code page 936) with every {{NAME}} replaced from `values` (code
// page 936), and every {{"TEXT"}} by TEXT (how "{{" itself is written); a
// place with no value is the error, the text left as it was.
Done FillPlaces(GbkText& text, const std::map<std::string, std::string>& values);

}  // namespace orvek::sets
