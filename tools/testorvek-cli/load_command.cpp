#include "testorvek-cli/load_command.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <variant>

#include "codec/codec.h"
#include "journal/journal_record.h"
#include "load/load_engine.h"
#include "load/load_plan.h"
#include "load/load_socket.h"
#include "load/terminal_pattern.h"
#include "request/form_layers.h"
#include "run/exit_status.h"
#include "testorvek-cli/cli.h"
#include "testorvek-cli/cli_text.h"
#include "testorvek-cli/load_html.h"

namespace orvek::cli {
namespace {

struct Planned {
    load::LoadPlan plan;
    sets::RequestSet set;
    std::size_t terminals = 0;
    int timeoutMs = 10000;
};

// The plan, or an error message for the error stream. With `take`, each
// terminal's requests go to it as they are made, and the plan keeps none.
std::variant<Planned, std::string> MakePlan(const LoadSource& source, const load::TakeTerminal* take = nullptr) {
    Planned planned;
    if (source.setFile) {
        auto loaded = sets::LoadRequestSet(Utf8Path(*source.setFile), source.fileRoot);
        if (const auto* error = std::get_if<sets::SetError>(&loaded)) return error->message;
        planned.set = std::move(std::get<sets::RequestSet>(loaded));
    } else {
        auto samples = sets::SampleSet(source.family, source.operation);
        if (const auto* error = std::get_if<std::string>(&samples)) return *error;
        planned.set = std::move(std::get<sets::RequestSet>(samples));
    }
    auto terminals = load::ExpandTerminals(source.terminals);
    if (const auto* error = std::get_if<std::string>(&terminals)) return "--terminals " + source.terminals + ": " + *error;
    const std::vector<std::string>& pids = std::get<std::vector<std::string>>(terminals);
    planned.terminals = pids.size();
    sets::RunSettings settings;
    settings.base = source.base;
    settings.environment = source.environment;
    settings.overrides = source.overrides;
    auto plan = take != nullptr ? load::PlanEachTerminal(planned.set, settings, pids, *take)
                                : load::PlanFromSet(planned.set, settings, pids);
    if (const auto* error = std::get_if<std::string>(&plan)) return *error;
    planned.plan = std::move(std::get<load::LoadPlan>(plan));
    // One time-out for the whole run, from the layers as every road merges them.
    const auto timeout = source.environment.With(planned.set.defaults).With(source.overrides).timeout;
    if (timeout) planned.timeoutMs = static_cast<int>(*timeout * 1000);
    return planned;
}

std::string Ms(std::uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(microseconds) / 1000.0);
    return text;
}

std::string Thousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

constexpr double kPercentiles[] = {50, 90, 99, 99.9};

// A row of the latency table: within 80 columns, a name wider than its
// column on a line of its own above the figures.
constexpr std::size_t kNameColumns = 26;
constexpr char kLatencyColumns[] = " %9s %7s %6s %6s %6s %6s %6s";

// Milliseconds in at most six characters up to 1,000 s: fewer decimals as
// they grow (the JSON report keeps two).
std::string ColumnMs(std::uint64_t microseconds) {
    const double ms = static_cast<double>(microseconds) / 1000.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", ms < 100 ? 2 : ms < 1000 ? 1 : 0, ms);
    return text;
}

std::string LatencyRow(const std::string& name, const load::NameStats& stats) {
    const std::string row = sets::Padded(name, kNameColumns);
    char numbers[160];
    const load::LatencyHistogram& h = stats.latency;
    std::snprintf(numbers, sizeof numbers, kLatencyColumns, Thousands(stats.requests()).c_str(),
                  Thousands(stats.unmet + stats.errorCount()).c_str(), ColumnMs(h.Percentile(50)).c_str(),
                  ColumnMs(h.Percentile(90)).c_str(), ColumnMs(h.Percentile(99)).c_str(),
                  ColumnMs(h.Percentile(99.9)).c_str(), ColumnMs(h.max()).c_str());
    if (Utf8ToGbkText(name).size() > kNameColumns) return row + "\n" + std::string(kNameColumns, ' ') + numbers + "\n";
    return row + numbers + "\n";
}

std::string LatencyHeading() {
    char heading[160];
    std::snprintf(heading, sizeof heading, kLatencyColumns, "requests", "failed", "p50", "p90", "p99", "p99.9", "max");
    return sets::Padded("latency (ms)", kNameColumns) + heading + "\n";
}

std::string TextReport(const Planned& planned, const load::LoadResult& result) {
    std::ostringstream text;
    const double rate = result.seconds > 0 ? static_cast<double>(result.all.requests()) / result.seconds : 0;
    char line[256];
    std::snprintf(line, sizeof line, "%s requests in %.2f s: %.0f requests/s; testorvek-cli used %.1f us of CPU a request\n",
                  Thousands(result.all.requests()).c_str(), result.seconds, rate,
                  result.all.requests() > 0 ? result.cpuSeconds * 1e6 / static_cast<double>(result.all.requests()) : 0.0);
    text << line;
    text << "result codes:";
    if (result.all.codes.empty()) text << " none";
    for (const auto& [code, count] : result.all.codes) text << "  " << code << ": " << Thousands(count);
    text << "\nexpectations: " << Thousands(result.all.met) << " met, " << Thousands(result.all.unmet) << " not\n";
    text << "no answer:";
    for (std::size_t kind = 0; kind < result.all.errors.size(); ++kind) {
        text << (kind == 0 ? " " : ", ") << load::ErrorName(static_cast<load::ErrorKind>(kind)) << " "
             << Thousands(result.all.errors[kind]);
    }
    if (result.all.notSent > 0) {
        text << "\nnot sent: " << Thousands(result.all.notSent) << " (no socket could be made)";
    }
    text << "\n" << LatencyHeading();
    for (std::size_t i = 0; i < result.names.size(); ++i) text << LatencyRow(planned.plan.names[i], result.names[i]);
    if (result.names.size() > 1) text << LatencyRow("all", result.all);
    return text.str();
}

std::string JsonStats(const load::NameStats& stats) {
    std::ostringstream json;
    json << "{\"requests\": " << stats.requests() << ", \"not_sent\": " << stats.notSent << ", \"met\": " << stats.met << ", \"unmet\": " << stats.unmet
         << ", \"codes\": {";
    bool first = true;
    for (const auto& [code, count] : stats.codes) {
        json << (first ? "" : ", ") << "\"" << code << "\": " << count;
        first = false;
    }
    json << "}, \"errors\": {";
    for (std::size_t kind = 0; kind < stats.errors.size(); ++kind) {
        json << (kind == 0 ? "" : ", ") << JsonText(load::ErrorName(static_cast<load::ErrorKind>(kind))) << ": "
             << stats.errors[kind];
    }
    json << "}, \"latency_ms\": {";
    for (const double p : kPercentiles) {
        char key[16];
        std::snprintf(key, sizeof key, "p%g", p);
        json << "\"" << key << "\": " << Ms(stats.latency.Percentile(p)) << ", ";
    }
    json << "\"mean\": " << Ms(static_cast<std::uint64_t>(stats.latency.mean())) << ", \"max\": "
         << Ms(stats.latency.max()) << "}}";
    return json.str();
}

std::string JsonReport(const Planned& planned, const LoadCommand& command, const load::LoadResult& result) {
    std::ostringstream json;
    const double rate = result.seconds > 0 ? static_cast<double>(result.all.requests()) / result.seconds : 0;
    json << "{\"terminals\": " << planned.terminals << ", \"threads\": " << result.threads
         << ", \"concurrency\": " << command.concurrency << ", \"target_rate\": " << command.rate
         << ", \"seconds\": " << result.seconds << ", \"rate\": " << rate << ", \"cpu_us_per_request\": "
         << (result.all.requests() > 0 ? result.cpuSeconds * 1e6 / static_cast<double>(result.all.requests()) : 0.0)
         << ",\n \"all\": " << JsonStats(result.all) << ",\n \"requests\": [";
    for (std::size_t i = 0; i < result.names.size(); ++i) {
        json << (i == 0 ? "\n  " : ",\n  ") << "{\"name\": " << JsonText(planned.plan.names[i])
             << ", \"stats\": " << JsonStats(result.names[i]) << "}";
    }
    // A second each: answered, without answer, result codes, latency percentiles.
    json << "\n],\n \"series\": [";
    for (std::size_t i = 0; i < result.series.size(); ++i) {
        const load::SecondStats& second = result.series[i];
        json << (i == 0 ? "\n  " : ",\n  ") << "{\"answered\": " << second.answered << ", \"failed\": " << second.failed
             << ", \"unmet\": " << second.unmet << ", \"connections\": " << second.connections << ", \"codes\": {";
        bool first = true;
        for (const auto& [code, count] : second.codes) {
            json << (first ? "" : ", ") << "\"" << code << "\": " << count;
            first = false;
        }
        json << "}, \"p50\": " << Ms(second.Percentile(50)) << ", \"p95\": " << Ms(second.Percentile(95))
             << ", \"p99\": " << Ms(second.Percentile(99)) << "}";
    }
    json << "\n]}\n";
    return json.str();
}

std::string Address(const load::LoadPlan& plan) {
    const auto* address = reinterpret_cast<const unsigned char*>(&plan.addressBe);
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

std::string SourceOf(const LoadCommand& command) {
    return command.source.setFile ? *command.source.setFile
                                  : "samples of " + std::string(kFamilyNames[command.source.family]);
}

LoadFacts FactsOf(const Planned& planned, const LoadCommand& command, std::int64_t beganMs) {
    LoadFacts facts;
    facts.source = SourceOf(command);
    facts.target = Address(planned.plan) + ":" + std::to_string(planned.plan.port);
    facts.started = journal::LocalTimeText(beganMs, "%Y-%m-%d %H:%M:%S");
    facts.terminals = planned.terminals;
    facts.concurrency = command.concurrency;
    facts.rate = command.rate;
    facts.names = planned.plan.names;
    return facts;
}

// The run's summary, its report beside it: a journal keeps no single request
// of a load, which would crowd out every exchange a tester made.
void KeepInJournal(journal::Journal& journal, const Planned& planned, const LoadCommand& command,
                   const load::LoadResult& result, std::int64_t beganMs, const std::string& report, std::ostream& err) {
    journal::LoadRun run;
    run.timeMs = beganMs;
    run.host = Address(planned.plan);
    run.port = planned.plan.port;
    run.source = SourceOf(command);
    run.terminals = static_cast<std::int64_t>(planned.terminals);
    run.requests = static_cast<std::int64_t>(result.all.requests());
    run.failures = static_cast<std::int64_t>(result.all.errorCount() + result.all.unmet + result.all.notSent);
    run.seconds = result.seconds;
    run.rate = result.seconds > 0 ? static_cast<double>(result.all.requests()) / result.seconds : 0;
    run.p50Us = static_cast<std::int64_t>(result.all.latency.Percentile(50));
    run.p95Us = static_cast<std::int64_t>(result.all.latency.Percentile(95));
    run.p99Us = static_cast<std::int64_t>(result.all.latency.Percentile(99));
    run.report = report;
    std::string error;
    if (journal.AddLoadRun(run, &error) == 0) err << "testorvek-cli: the journal did not keep this run: " << error << '\n';
}

}  // namespace

int RunLoadCommand(const LoadCommand& command, std::ostream& out, std::ostream& err) {
    auto made = MakePlan(command.source);
    if (const auto* error = std::get_if<std::string>(&made)) {
        err << "testorvek-cli: " << *error << '\n';
        return kExitUsage;
    }
    const Planned& planned = std::get<Planned>(made);
    // Each connection at once is a descriptor: a concurrency beyond the
    // process's limit would only count sockets that were never made.
    constexpr long kDescriptorsBesides = 64;  // the program's own files, the standard streams
    const long limit = load::sockets::RaiseDescriptorLimit();
    if (limit >= 0 && command.concurrency + kDescriptorsBesides > limit) {
        err << "testorvek-cli: --concurrency " << command.concurrency << " needs about "
            << command.concurrency + kDescriptorsBesides << " descriptors; this process may hold " << limit
            << " (ulimit -n)\n";
        return kExitUsage;
    }
    for (const auto& report : {command.reportJson, command.reportHtml}) {
        if (report && !CanWrite(*report)) {
            err << "testorvek-cli: cannot write " << *report << '\n';
            return kExitUsage;
        }
    }
    load::LoadOptions options;
    options.rate = command.rate;
    options.connections = command.concurrency;
    options.seconds = command.seconds;
    options.requests = command.requests;
    if (options.seconds <= 0 && options.requests == 0) options.seconds = 10;
    options.timeoutMs = planned.timeoutMs;
    options.threads = command.threads;

    char line[256];
    std::snprintf(line, sizeof line, "load: %zu terminals, %zu requests each in turn, ", planned.terminals,
                  planned.set.requests.size());
    out << line;
    if (command.rate > 0) {
        out << "open model at " << command.rate << " requests/s (at most " << command.concurrency << " at once)";
    } else {
        out << command.concurrency << " connections";
    }
    if (options.requests > 0) out << ", " << Thousands(options.requests) << " requests";
    if (options.seconds > 0) out << (options.requests > 0 ? " or " : ", ") << options.seconds << " s";
    out << '\n' << std::flush;

    const auto progress = [&](const load::LoadProgress& now) {
        if (!command.progressLine) return;
        char text[160];
        std::snprintf(text, sizeof text, "\r%5.0f s  %8.0f requests/s  %s done  failed %s  p99 %s ms   ", now.seconds,
                      now.rate, Thousands(now.requests).c_str(), Thousands(now.errors + now.unmet).c_str(),
                      Ms(now.p99Us).c_str());
        err << text << std::flush;
    };
    const std::int64_t beganMs = journal::NowMs();
    const load::LoadResult result = load::RunLoad(planned.plan, options, progress, nullptr);
    if (command.progressLine) err << '\r' << std::string(78, ' ') << '\r' << std::flush;
    out << TextReport(planned, result);
    // Made only when the journal or a JSON report asks for it: an hour's series is long.
    const std::string report =
        command.journal != nullptr || command.reportJson ? JsonReport(planned, command, result) : std::string();
    if (command.journal != nullptr) KeepInJournal(*command.journal, planned, command, result, beganMs, report, err);
    if (command.reportHtml && !WriteTextFile(*command.reportHtml, LoadHtml(FactsOf(planned, command, beganMs), result))) {
        err << "testorvek-cli: cannot write " << *command.reportHtml << '\n';
        return kExitUsage;
    }
    if (command.reportJson && !WriteTextFile(*command.reportJson, report)) {
        err << "testorvek-cli: cannot write " << *command.reportJson << '\n';
        return kExitUsage;
    }
    if (result.all.errorCount() > 0 || result.all.notSent > 0) return kExitTransportFailure;
    return result.all.unmet > 0 ? kExitPlatformFailure : kExitSuccess;
}

}  // namespace orvek::cli

namespace orvek::cli {
namespace {

// Where `bytes` differs from `base` (of the same length): runs of differing
// bytes, joined when fewer than 8 equal bytes lie between them, as
// [offset, "base64"] pairs. Terminals of one pattern differ from each other
// in their terminal number and signature only: a few dozen bytes a request.
std::string Patches(std::string_view base, std::string_view bytes) {
    std::string patches = "[";
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == base[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1, same = 0;
        for (std::size_t k = i + 1; k < bytes.size() && same < 8; ++k) {
            if (bytes[k] == base[k]) {
                ++same;
            } else {
                same = 0;
                end = k + 1;
            }
        }
        patches.append(patches.size() > 1 ? ", [" : "[").append(std::to_string(i)).append(", \"");
        patches.append(Base64(bytes.substr(i, end - i))).append("\"]");
        i = end;
    }
    return patches + "]";
}

// Each terminal's requests in turn, exact to the byte: the first terminal's
// in full (base64), every other's as patches over them, or in full where
// its length differs. Taken one terminal at a time, as the plan makes them.
class TerminalTable {
public:
    void Take(std::vector<load::PlannedRequest>&& terminal) {
        if (first_.empty()) first_ = terminal;
        rows_ += rows_.empty() ? "    [" : ",\n    [";
        for (std::size_t i = 0; i < terminal.size(); ++i) {
            const std::string& bytes = terminal[i].bytes;
            const std::string& base = first_[i].bytes;
            rows_.append(i ? ", " : "");
            if (bytes.size() == base.size()) {
                rows_.append(Patches(base, bytes));
            } else {
                rows_.append("\"").append(Base64(bytes)).append("\"");
            }
        }
        rows_ += "]";
    }

    // What comes before the rows, and the rows with what closes them.
    std::string Head() const {
        std::string text = "# Each terminal's requests in turn, exact to the byte: the first terminal's\n"
                           "# in full (base64); the others' as [offset, bytes] patches over them, or in\n"
                           "# full (a string) where a request's length differs.\nBASE = [";
        for (std::size_t i = 0; i < first_.size(); ++i) {
            text.append(i ? ", \"" : "\"").append(Base64(first_[i].bytes)).append("\"");
        }
        // Read as JSON: Python parses a table of a hundred thousand terminals
        // as source ten times slower.
        return text + "]\nTERMINALS = json.loads(r'''[\n";
    }
    const std::string& rows() const { return rows_; }
    static constexpr std::string_view kEnd = "\n]''')\n";

private:
    std::vector<load::PlannedRequest> first_;
    std::string rows_;
};

// The generated file: its data are filled in above this text. The reading of
// a response follows the client's own rules (a status line holding "200",
// the header block ending at a line feed fewer than five bytes after the
// previous one, the body up to its Content-Length, the result code the
// number at its head), so that Locust judges an answer as TestOrvek does.
constexpr char kLocustBody[] = R"PY(

def _result_code(body):
    """The number at the head of the body: blanks, a sign, digits; None without a digit."""
    body = body.split(b"\0", 1)[0]
    i = 0
    while i < len(body) and body[i] in b" \t\n\v\f\r":
        i += 1
    negative = False
    if i < len(body) and body[i] in b"+-":
        negative = body[i] == ord("-")
        i += 1
    start, value = i, 0
    while i < len(body) and 48 <= body[i] <= 57:
        value = min(value * 10 + body[i] - 48, 2**31)
        i += 1
    if i == start:
        return None
    return -value if negative else min(value, 2**31 - 1)


def _content_length(header):
    at = header.lower().find(b"content-length: ")
    if at < 0:
        return RESPONSE_LIMIT
    value = _result_code(header[at + 16:]) or 0
    return value if 1 <= value <= RESPONSE_LIMIT else RESPONSE_LIMIT


def _split(response):
    """(status line holds 200, body) as the client reads the bytes."""
    end = response.find(b"\n")
    status = response if end < 0 else response[:end + 1]
    if b"200" not in status.split(b"\0", 1)[0]:
        return False, b""
    position = reference = len(status)
    while position < len(response):
        if response[position] == 10:
            if position - reference < 5:
                break
            reference = position
        position += 1
    header = response[:position]
    return True, response[position + 1:position + 1 + _content_length(header)]


def terminal_requests(number):
    """The exact bytes of terminal `number`'s requests, in turn."""
    requests = []
    for index, entry in enumerate(TERMINALS[number]):
        if isinstance(entry, str):
            requests.append(base64.b64decode(entry))
            continue
        request = bytearray(_BASE[index])
        for offset, patch in entry:
            piece = base64.b64decode(patch)
            request[offset:offset + len(piece)] = piece
        requests.append(bytes(request))
    return requests


_BASE = [base64.b64decode(request) for request in BASE]


def _holds(expectation, code):
    kind, codes = expectation
    if kind == "success":
        return code > SUCCESS_ABOVE
    if kind == "failure":
        return code <= SUCCESS_ABOVE
    return code in codes


_users = itertools.count()


class Terminal(User):
    """A handheld terminal: its requests in turn, each over a new connection."""

    wait_time = constant(0)

    def on_start(self):
        worker = getattr(self.environment.runner, "worker_index", 0) or 0
        self.requests = terminal_requests((worker * 7919 + next(_users)) % len(TERMINALS))
        self.turn = 0

    @task
    def next_request(self):
        index = self.turn % len(self.requests)
        self.turn += 1
        started = time.perf_counter()
        response, exception = b"", None
        try:
            with socket.create_connection(SERVER, timeout=TIMEOUT) as connection:
                connection.sendall(self.requests[index])
                while True:
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    response += chunk
            ok, body = _split(response)
            code = _result_code(body) if ok else None
            if not ok:
                exception = RuntimeError("status line without 200: %r" % response.split(b"\n", 1)[0][:80])
            elif code is None:
                exception = RuntimeError("no result code")
            elif not _holds(EXPECT[index], code):
                exception = RuntimeError("result code %d, expected %s" % (code, EXPECT_TEXT[index]))
        except OSError as error:
            exception = error
        self.environment.events.request.fire(
            request_type="POST", name=NAMES[index], response_time=(time.perf_counter() - started) * 1000.0,
            response_length=len(response), exception=exception, context={})
)PY";

}  // namespace

int ExportLocust(const LoadSource& source, const std::optional<std::string>& outputFile, std::ostream& out,
                 std::ostream& err) {
    // A hundred thousand terminals' requests are never held at once: each is
    // written into the table as it is made.
    TerminalTable table;
    const load::TakeTerminal take = [&table](std::vector<load::PlannedRequest>&& terminal) {
        table.Take(std::move(terminal));
    };
    auto made = MakePlan(source, &take);
    if (const auto* error = std::get_if<std::string>(&made)) {
        err << "testorvek-cli: " << *error << '\n';
        return kExitUsage;
    }
    const Planned& planned = std::get<Planned>(made);
    std::ostringstream py;
    py << "# A locustfile for the Orvek platform's terminal interface, written by\n"
       << "# testorvek-cli export-locust"
       << (source.setFile ? " from " + ShownAsUtf8(PathUtf8(Utf8Path(*source.setFile).filename()), true, false)
                          : std::string(" from the samples of a family"))
       << ":\n# " << planned.terminals << " terminals, " << planned.set.requests.size()
       << " requests each, signed by TestOrvek (nothing is signed here).\n"
       << "#   one machine:  locust -f THIS_FILE --headless -u 100 -r 100 -t 60s\n"
       << "#   a cluster:    locust -f THIS_FILE --master   (then on each load machine)\n"
       << "#                 locust -f THIS_FILE --worker --master-host MASTER\n"
       << "import base64\nimport itertools\nimport json\nimport socket\nimport time\n\n"
       << "import locust\nfrom locust import User, constant, task\n\n"
       << "# Debian's python3-locust 2.12 carries an empty version, and a master turns\n"
       << "# away every worker that reports none. Each process of a cluster loads this\n"
       << "# file, so each reports the same stand-in.\n"
       << "_runners = getattr(locust, \"runners\", None)\n"
       << "if _runners is not None and not getattr(_runners, \"__version__\", \"x\"):\n"
       << "    _runners.__version__ = \"2.12-debian\"\n\n";
    char address[32];
    const auto* octets = reinterpret_cast<const unsigned char*>(&planned.plan.addressBe);
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    py << "SERVER = (\"" << address << "\", " << planned.plan.port << ")\n"
       << "TIMEOUT = " << planned.timeoutMs / 1000.0 << "\n"
       << "RESPONSE_LIMIT = " << RESPONSE_LIMIT << "\n"
       << "SUCCESS_ABOVE = " << kSuccessAbove << "  # a result code above it is success\n"
       << "NAMES = [";
    for (std::size_t i = 0; i < planned.plan.names.size(); ++i) py << (i ? ", " : "") << JsonText(planned.plan.names[i]);
    py << "]\nEXPECT = [";
    for (std::size_t i = 0; i < planned.set.requests.size(); ++i) {
        const sets::Expectation& expect = planned.set.requests[i].expect;
        const char* kind = expect.kind == sets::Expectation::Kind::kSuccess   ? "success"
                           : expect.kind == sets::Expectation::Kind::kFailure ? "failure"
                                                                              : "codes";
        py << (i ? ", " : "") << "(\"" << kind << "\", [";
        for (std::size_t k = 0; k < expect.codes.size(); ++k) py << (k ? ", " : "") << expect.codes[k];
        py << "])";
    }
    py << "]\nEXPECT_TEXT = [";
    for (std::size_t i = 0; i < planned.set.requests.size(); ++i) {
        py << (i ? ", " : "") << JsonText(sets::ExpectationText(planned.set.requests[i].expect, true));
    }
    py << "]\n" << table.Head();
    // The rows go out as they are, never copied.
    const std::string head = py.str();
    const std::string_view pieces[] = {head, table.rows(), TerminalTable::kEnd, kLocustBody};
    if (!outputFile) {
        for (const std::string_view piece : pieces) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return kExitSuccess;
    }
    if (!WriteTextFile(*outputFile, pieces)) {
        err << "testorvek-cli: cannot write " << *outputFile << '\n';
        return kExitUsage;
    }
    return kExitSuccess;
}

}  // namespace orvek::cli
