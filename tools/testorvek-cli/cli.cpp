#include "cli.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assembly.h"
#include "catalogue.h"
#include "codec.h"
#include "exchange.h"
#include "form.h"
#include "form_input.h"
#include "progress_log.h"
#include "protocol.h"
#include "return_codes.h"
#include "settings.h"
#include "cli_text.h"
#include "load_command.h"
#include "run_sets.h"

namespace orvek::cli {
namespace {

constexpr char kVersion[] = "testorvek-cli 1.0";
constexpr const char* kFamilyNames[3] = {"general", "scan", "bag"};
constexpr const char* kApiNames[3] = {"nv", "std", "raw"};

constexpr char kGeneralHelp[] =
    "usage: testorvek-cli COMMAND [options]\n"
    "Tests the Orvek platform's terminal interface without a window.\n"
    "\n"
    "commands:\n"
    "  sample    print the sample payload of an operation\n"
    "  preview   print the signature and the POST body Treat Data shows\n"
    "  send      send one request, print every stage and the verdict\n"
    "  run-all   send the sample of every operation, print a table\n"
    "  run       run request sets (TOML files of calls with expected results)\n"
    "  load      many terminals at once: rate, result codes, latency percentiles\n"
    "  export-locust  a locustfile sending a set's requests, signed here\n"
    "  codes     list a family's return codes\n"
    "\n"
    "Form options (defaults from TestOrvek_pda.ini beside the program):\n"
    "  --host HOST  --port N  --key-file FILE  --pid PID  --cid CID\n"
    "  --api nv|std|raw  --utf8  --settings FILE\n"
    "The signing key: --key-file FILE (its first line) or the variable\n"
    "TESTORVEK_KEY; --key KEY works too, but shows the key to anyone who lists\n"
    "the machine's processes.\n"
    "Output: --raw writes the system's code page 936 bytes unchanged.\n"
    "Exit status: 0 success, 1 a failure code from the platform, 2 no answer or\n"
    "a status line without 200, 64 a usage or input error.\n"
    "testorvek-cli COMMAND --help tells more; --version the version.\n";

const std::map<std::string, std::string> kCommandHelp = {
    {"sample",
     "usage: testorvek-cli sample --family general|scan|bag --op CODE [--pid PID] [--cid CID]\n"
     "Prints the sample payload of the operation with that code (0-9, A-K) or\n"
     "position in the family's list, with the terminal number, the customer\n"
     "account and the current time.\n"},
    {"preview",
     "usage: testorvek-cli preview [--family F] [--op CODE | --payload FILE] [form options]\n"
     "Prints the MD5 signature and the POST body, as Treat Data shows them.\n"
     "  --payload FILE         the payload from a file instead of the sample\n"
     "  --input-charset CS     gbk (default) or utf-8: how FILE is written\n"},
    {"send",
     "usage: testorvek-cli send [--family F] [--op CODE | --payload FILE] [form options]\n"
     "Sends one request and prints every stage as the dialog's message log does,\n"
     "each line with the milliseconds since the start when printed on a\n"
     "terminal, then the verdict.\n"
     "  --payload FILE         the payload from a file instead of the sample\n"
     "  --input-charset CS     gbk (default) or utf-8: how FILE is written\n"
     "  --timeout SECONDS      limit for connecting and for each read (default 40 and 30)\n"
     "  --save-to SET          append the request, with the code it got as its\n"
     "                         expectation, to a request set file\n"},
    {"run-all",
     "usage: testorvek-cli run-all [--family F] [--junit FILE] [form options]\n"
     "Sends the sample of every operation (of one family, or of all three) in\n"
     "list order and prints a table: family, operation, result code, meaning,\n"
     "milliseconds. Exits 1 when the platform refused any request, 2 when any\n"
     "got no answer.\n"
     "  --junit FILE           also write a JUnit XML report\n"
     "  --timeout SECONDS      limit for connecting and for each read\n"},
    {"run",
     "usage: testorvek-cli run FILE... [--fail-fast] [--junit FILE] [--report-json FILE] [form options]\n"
     "Runs the requests of each set in order, with the stage lines of send, then\n"
     "prints a table. The form options override the sets' [defaults]. Exits 0\n"
     "when every expectation held, 1 when one did not, 2 when a request got no\n"
     "answer, 64 when a set cannot be read or is malformed (nothing is sent).\n"
     "The format: docs/request-sets.md.\n"
     "  --fail-fast            stop at the first request whose expectation failed\n"
     "  --junit FILE           a JUnit XML report, a test case per request\n"
     "  --report-json FILE     every request's result and stage times as JSON\n"
     "  --timeout SECONDS      limit for connecting and for each read\n"},
    {"load",
     "usage: testorvek-cli load [SET | --family F [--op CODE]] [--terminals PATTERN]\n"
     "                          [--rate N] [--concurrency N] [--duration S | --requests N] [form options]\n"
     "Sends a set's requests (or a family's samples) for many terminals at once,\n"
     "each terminal its requests in turn, each request over a new connection,\n"
     "then prints the rate, the count of each result code, the requests without\n"
     "an answer by kind, and latency percentiles per request. Exits 0 when every\n"
     "answer met its expectation, 1 when one did not, 2 when any request got no\n"
     "answer.\n"
     "  --terminals PATTERN    terminal numbers, e.g. P{0001..2000} (default P{0001..0100})\n"
     "  --rate N               requests a second in all, started on schedule whatever\n"
     "                         the latency (latency counts from the scheduled moment)\n"
     "  --concurrency N        connections at once (default 64; with --rate the most at once)\n"
     "  --duration SECONDS     how long (default 10 s), or\n"
     "  --requests N           how many requests\n"
     "  --threads N            sending threads (default one a processor)\n"
     "  --timeout SECONDS      limit for connecting and for the whole answer (default 10)\n"
     "  --report-json FILE     the figures as JSON\n"},
    {"export-locust",
     "usage: testorvek-cli export-locust [SET | --family F [--op CODE]] [--terminals PATTERN] [-o FILE] [form options]\n"
     "Writes a locustfile (for Locust, e.g. Debian's python3-locust) whose users are\n"
     "terminals sending the set's requests in turn, as the bytes signed here, and\n"
     "judging each answer's result code as TestOrvek does. To standard output, or\n"
     "to FILE with -o.\n"},
    {"codes",
     "usage: testorvek-cli codes --family general|scan|bag\n"
     "Lists the family's return codes and their meanings.\n"},
};

struct UsageError {
    std::string message;  // code page 936 (a validation message) or ASCII
};

// Writes the system's texts: converted for a UTF-8 reader, or as they are.
class Printer {
public:
    Printer(std::ostream& stream, bool utf8) : stream_(stream), utf8_(utf8) {}
    Printer& operator<<(const std::string& gbk) {
        stream_ << OutputText(gbk, utf8_);
        return *this;
    }
    std::ostream& stream() { return stream_; }
    bool utf8() const { return utf8_; }

private:
    std::ostream& stream_;
    bool utf8_;
};

struct Options {
    std::string command;
    std::optional<std::string> family, op, payloadFile, inputCharset, junit, settings, reportJson, saveTo;
    std::vector<std::string> files;  // run, load, export-locust: the sets
    std::optional<std::string> terminals, rate, concurrency, duration, requests, threads, output;
    bool failFast = false;
    std::optional<std::string> host, port, key, keyFile, pid, cid, api;
    std::optional<double> timeout;
    bool utf8 = false, raw = false, help = false, version = false;
};

Options Parse(int argc, const char* const* argv) {
    Options options;
    const std::map<std::string, std::optional<std::string> Options::*> valued = {
        {"--family", &Options::family},   {"--op", &Options::op},       {"--payload", &Options::payloadFile},
        {"--input-charset", &Options::inputCharset}, {"--junit", &Options::junit}, {"--settings", &Options::settings},
        {"--host", &Options::host},       {"--port", &Options::port},   {"--key", &Options::key},
        {"--key-file", &Options::keyFile}, {"--report-json", &Options::reportJson}, {"--save-to", &Options::saveTo},
        {"--pid", &Options::pid},         {"--cid", &Options::cid},     {"--api", &Options::api},
        {"--terminals", &Options::terminals}, {"--rate", &Options::rate}, {"--concurrency", &Options::concurrency},
        {"--duration", &Options::duration}, {"--requests", &Options::requests}, {"--threads", &Options::threads},
        {"-o", &Options::output},         {"--output", &Options::output},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "--utf8") {
            options.utf8 = true;
        } else if (word == "--raw") {
            options.raw = true;
        } else if (word == "--fail-fast") {
            options.failFast = true;
        } else if (word == "--timeout") {
            if (i + 1 >= argc) throw UsageError{"--timeout needs a value"};
            char* end = nullptr;
            const double seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(seconds > 0) || seconds > 3600) {
                throw UsageError{"--timeout takes more than 0 and at most 3600 seconds"};
            }
            options.timeout = seconds;
        } else if (const auto field = valued.find(word); field != valued.end()) {
            if (i + 1 >= argc) throw UsageError{word + " needs a value"};
            options.*(field->second) = std::string(argv[++i]);
        } else if (word.rfind("--", 0) == 0) {
            throw UsageError{"unknown option " + word};
        } else if (options.command.empty()) {
            options.command = word;
        } else if (options.command == "run" ||
                   ((options.command == "load" || options.command == "export-locust") && options.files.empty())) {
            options.files.push_back(word);
        } else {
            throw UsageError{"unexpected argument " + word};
        }
    }
    return options;
}

int Family(const std::optional<std::string>& name, bool required) {
    if (!name) {
        if (required) throw UsageError{"--family is needed: general, scan or bag"};
        return 0;
    }
    for (int family = 0; family < kFamilyCount; ++family) {
        if (*name == kFamilyNames[family] || *name == std::to_string(family) || *name == kFamilyCommands[family]) {
            return family;
        }
    }
    throw UsageError{"unknown family " + *name + ": general, scan or bag"};
}

// An operation's code letter ("3", "A") or its position in the list ("10").
int Operation(int family, const std::optional<std::string>& code) {
    if (!code) return 0;
    const std::optional<int> position = OperationPosition(family, *code);
    if (!position) throw UsageError{"unknown operation " + *code + " in family " + kFamilyNames[family]};
    return *position;
}

// The key the caller gives: --key, else the first line of --key-file, else
// TESTORVEK_KEY; nothing leaves the settings file's.
std::optional<std::string> KeyOption(const Options& options, const Environment& environment) {
    if (options.key) return options.key;
    if (options.keyFile) {
        auto key = ReadKeyFile(*options.keyFile);
        if (!key) throw UsageError{"cannot read " + *options.keyFile};
        return key;
    }
    return environment.keyVariable;
}

// The form as the dialog would hold it: its defaults, the settings file,
// then the options, read in the form's own order and by its own rules.
FormState SettingsForm(const Options& options, const Environment& environment) {
    const std::filesystem::path path =
        options.settings ? Utf8Path(*options.settings) : SettingsPath(environment.settingsDirectory);
    FormState form;
    if (const auto saved = LoadSettingsFile(path)) ApplySettings(form, *saved);
    return form;
}

FormState ReadForm(const Options& options, const Environment& environment) {
    FormState form = SettingsForm(options, environment);
    const auto gbk = [](const std::optional<std::string>& utf8) -> std::optional<std::string> {
        if (!utf8) return std::nullopt;
        return Utf8ToGbkText(*utf8);
    };
    FormInput input;
    input.host = gbk(options.host);
    input.key = gbk(KeyOption(options, environment));
    input.port = gbk(options.port);
    input.cid = gbk(options.cid);
    input.pid = gbk(options.pid);
    if (options.api) {
        for (int api = 0; api < kApiTypeCount; ++api) {
            if (*options.api == kApiNames[api]) input.apiType = api;
        }
        if (!input.apiType) throw UsageError{"unknown --api " + *options.api + ": nv, std or raw"};
    }
    if (options.utf8) input.useUtf8 = 1;
    if (const auto failure = ReadFormInput(form, input)) throw UsageError{failure->message};
    return form;
}

std::string Payload(const Options& options, const FormState& form, int family) {
    if (!options.payloadFile) {
        return *BuildSamplePayload(family, Operation(family, options.op), form.pid, form.cid, CurrentLocalTime());
    }
    if (options.op) throw UsageError{"--op and --payload exclude each other"};
    std::ifstream file(Utf8Path(*options.payloadFile), std::ios::binary);
    if (!file) throw UsageError{"cannot read " + *options.payloadFile};
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find('\0') != std::string::npos) throw UsageError{*options.payloadFile + " is not a text file"};
    const std::string charset = options.inputCharset.value_or("gbk");
    if (charset == "utf-8" || charset == "utf8") {
        bytes = Utf8ToGbkText(bytes);
    } else if (charset != "gbk" && charset != "cp936") {
        throw UsageError{"unknown --input-charset " + charset + ": gbk or utf-8"};
    }
    return bytes;
}

ExchangeLimits Limits(const Options& options) {
    ExchangeLimits limits;
    if (options.timeout) {
        limits.connectTimeoutMs = static_cast<int>(*options.timeout * 1000);
        limits.ioTimeoutMs = limits.connectTimeoutMs;
    }
    return limits;
}

// One exchange with the dialog's stage lines; returns the final stage and,
// for a completed exchange, the result code read from the body.
struct Outcome {
    int finalCode = 0;
    bool silent = false;     // nothing at all came back
    std::string statusText;  // code page 936: what a failed stage said
    // The number at the head of a completed answer; nothing when there is
    // none (the answer was cut off, or came from something else).
    std::optional<std::int32_t> result;
    std::string responseBody;
    long long milliseconds = 0;
};

// A request made from the form as Treat Data and Send Data make it.
struct Prepared {
    FormState form;  // as the request was made from it: trimmed
    AssembledRequest request;
};

Prepared Prepare(FormState form, std::string payload, int family, FormCommand command) {
    form.action = family;
    FormInput input;
    input.payload = std::move(payload);
    if (const auto failure = ReadFormInput(form, input)) throw UsageError{failure->message};
    PreparedRequest prepared = PrepareRequest(form, command);
    if (prepared.failure) throw UsageError{prepared.failure->message};
    if (!prepared.request) throw UsageError{"no API type chosen: use --api nv, std or raw"};
    return {std::move(form), std::move(*prepared.request)};
}

Outcome Exchange(const Prepared& prepared, const ExchangeLimits& limits, int family,
                 const std::function<void(const ProgressReport&, long long)>& onStage) {
    auto record = std::make_unique<ExchangeRecord>();
    record->Aim(prepared.form.host, prepared.form.port, prepared.request.header, prepared.request.body);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    Outcome outcome;
    record->notify = [&](const StageEvent& stage) {
        if (onStage) onStage(DescribeProgress(stage, family), elapsed());
        if (!IsFinalProgress(stage.code)) return;
        outcome.finalCode = stage.code;
        outcome.statusText = stage.text;
    };
    RunExchange(*record, limits);
    outcome.milliseconds = elapsed();
    outcome.silent = record->responseHeader[0] == '\0';
    if (outcome.finalCode == PROGRESS_COMPLETE) {
        outcome.result = ReadInteger(record->responseBody);
        outcome.responseBody = record->responseBody;
    }
    return outcome;
}

// The platform answered with a code: success or its refusal.
bool Answered(const Outcome& outcome) { return outcome.result.has_value(); }

int ExitStatus(const Outcome& outcome) {
    if (!Answered(outcome)) return kTransportFailure;
    return IsSuccessCode(*outcome.result) ? kSuccess : kPlatformFailure;
}

// Why an exchange that the platform did not answer ended, in words, or
// nothing when its stage lines say it already.
std::string Unanswered(const Outcome& outcome, const ExchangeLimits& limits) {
    char within[48];
    std::snprintf(within, sizeof within, " within %g s", limits.ioTimeoutMs / 1000.0);
    if (outcome.finalCode == PROGRESS_BAD_STATUS && outcome.silent) return "no answer" + std::string(within);
    if (outcome.finalCode == PROGRESS_COMPLETE && !outcome.result) {
        if (outcome.milliseconds >= limits.ioTimeoutMs) {
            return "the answer stopped before its result code" + std::string(within);
        }
        return "the answer carried no result code";
    }
    return {};
}

// ---------------------------------------------------------------- JUnit

// A code page 936 text for the report.
std::string Xml(const std::string& gbk) { return XmlText(GbkToUtf8Text(gbk)); }

struct CaseResult {
    int family, position;
    Outcome outcome;
    std::string meaning;  // code page 936
};

bool WriteJUnit(const std::string& path, const std::vector<CaseResult>& results, long long totalMs) {
    int failures = 0, errors = 0;
    for (const auto& r : results) {
        if (!Answered(r.outcome)) ++errors;
        else if (!IsSuccessCode(*r.outcome.result)) ++failures;
    }
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml << "<testsuites tests=\"" << results.size() << "\" failures=\"" << failures << "\" errors=\"" << errors
        << "\" time=\"" << totalMs / 1000.0 << "\">\n";
    xml << "  <testsuite name=\"testorvek-cli run-all\" tests=\"" << results.size() << "\" failures=\"" << failures
        << "\" errors=\"" << errors << "\" time=\"" << totalMs / 1000.0 << "\">\n";
    for (const auto& r : results) {
        const std::string name = OperationCatalogue(r.family)[r.position];
        xml << "    <testcase classname=\"" << kFamilyCommands[r.family] << "\" name=\"" << Xml(name)
            << "\" time=\"" << r.outcome.milliseconds / 1000.0 << "\">";
        if (!Answered(r.outcome)) {
            xml << "\n      <error type=\"" << r.outcome.finalCode << "\" message=\"" << Xml(r.meaning)
                << "\"/>\n    ";
        } else if (!IsSuccessCode(*r.outcome.result)) {
            xml << "\n      <failure type=\"" << *r.outcome.result << "\" message=\"" << *r.outcome.result << ' '
                << Xml(r.meaning) << "\">" << Xml(r.outcome.responseBody) << "</failure>\n    ";
        }
        xml << "</testcase>\n";
    }
    xml << "  </testsuite>\n</testsuites>\n";
    return WriteTextFile(path, xml.str());
}

// ---------------------------------------------------------------- commands

int Sample(const Options& options, const FormState& form, Printer& out) {
    const int family = Family(options.family, true);
    out << *BuildSamplePayload(family, Operation(family, options.op), form.pid, form.cid, CurrentLocalTime());
    out.stream() << '\n';
    return kSuccess;
}

int Preview(const Options& options, const FormState& form, Printer& out) {
    const int family = Family(options.family, false);
    const AssembledRequest request = Prepare(form, Payload(options, form, family), family, FormCommand::kTreat).request;
    out.stream() << "MD5: " << request.signature << '\n';
    out << TreatDataPreview(request);
    out.stream() << '\n';
    return kSuccess;
}

// The request just sent, recorded into a set with the code it got.
int Record(const Options& options, const Prepared& prepared, int family, const Outcome& outcome, std::ostream& err) {
    if (!Answered(outcome)) {
        err << "testorvek-cli: no result code came back; nothing recorded in " << *options.saveTo << '\n';
        return kTransportFailure;
    }
    const FormState& form = prepared.form;
    RecordedRequest request;
    request.family = kFamilyNames[family];
    request.op = options.op.value_or("0");
    request.name = options.payloadFile ? *options.payloadFile
                                       : request.family + " " + GbkToUtf8Text(OperationCatalogue(family)[Operation(family, options.op)]);
    if (options.payloadFile) request.payload = GbkToUtf8Text(form.payload);
    request.pid = GbkToUtf8Text(form.pid);
    request.cid = GbkToUtf8Text(form.cid);
    request.host = GbkToUtf8Text(form.host);
    request.port = form.port;
    request.api = kApiNames[form.apiType >= 0 && form.apiType < 3 ? form.apiType : 0];
    request.utf8 = form.useUtf8 != 0;
    request.code = *outcome.result;
    if (const auto problem = AppendToSet(*options.saveTo, request)) {
        err << "testorvek-cli: " << *problem << "; nothing recorded\n";
        return kUsage;
    }
    return kSuccess;
}

int Send(const Options& options, const FormState& form, Printer& out, std::ostream& err,
         const Environment& environment) {
    const int family = Family(options.family, false);
    const Prepared prepared = Prepare(form, Payload(options, form, family), family, FormCommand::kSend);
    const ExchangeLimits limits = Limits(options);
    // Sending changes the platform's state: the set is checked first.
    if (options.saveTo) {
        if (const auto problem = CheckSetToAppend(*options.saveTo)) throw UsageError{*problem};
    }
    const Outcome outcome = Exchange(prepared, limits, family, [&](const ProgressReport& report, long long ms) {
        out.stream() << StageLines(report.lines, ms, environment.stdoutIsTerminal, out.utf8()) << std::flush;
    });
    if (const std::string reason = Unanswered(outcome, limits); !reason.empty()) {
        out.stream() << "testorvek-cli: " << reason << '\n';
    }
    if (options.saveTo) {
        if (const int recorded = Record(options, prepared, family, outcome, err); recorded == kUsage) return kUsage;
    }
    return ExitStatus(outcome);
}

int RunAll(const Options& options, const FormState& form, Printer& out, std::ostream& err,
           const Environment& environment) {
    std::vector<int> families;
    if (options.family) families.push_back(Family(options.family, true));
    else families = {0, 1, 2};
    const ExchangeLimits limits = Limits(options);

    std::size_t total = 0;
    for (int family : families) total += OperationCatalogue(family).size();
    // Check the form and the report's file once, before anything is sent
    // (every request changes the platform's state).
    if (options.junit && !CanWrite(*options.junit)) {
        throw UsageError{"cannot write " + *options.junit};
    }
    Prepare(form, *BuildSamplePayload(families[0], 0, form.pid, form.cid, CurrentLocalTime()), families[0],
            FormCommand::kSend);

    std::vector<CaseResult> results;
    const auto start = std::chrono::steady_clock::now();
    for (int family : families) {
        const auto list = OperationCatalogue(family);
        for (int position = 0; position < static_cast<int>(list.size()); ++position) {
            if (environment.stderrIsTerminal) {
                err << "\r[" << results.size() + 1 << "/" << total << "] " << kFamilyNames[family] << ' '
                    << GbkToUtf8Text(list[position]) << "          " << std::flush;
            }
            const std::string payload = *BuildSamplePayload(family, position, form.pid, form.cid, CurrentLocalTime());
            const Prepared prepared = Prepare(form, payload, family, FormCommand::kSend);
            CaseResult result{family, position, Exchange(prepared, limits, family, nullptr), {}};
            if (Answered(result.outcome)) {
                const std::int32_t code = *result.outcome.result;
                result.meaning = IsSuccessCode(code) ? std::string("\xb3\xc9\xb9\xa6")  // 成功
                                                     : DescribeReturnCode(family, code);
            } else if (const std::string reason = Unanswered(result.outcome, limits); !reason.empty()) {
                result.meaning = reason;
            } else {
                result.meaning = result.outcome.finalCode == PROGRESS_BAD_STATUS ? std::string(stage_text::kBadStatus)
                                                                                 : result.outcome.statusText;
            }
            results.push_back(std::move(result));
        }
    }
    const long long totalMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (environment.stderrIsTerminal) err << '\r' << std::string(60, ' ') << '\r' << std::flush;

    char line[512];
    std::snprintf(line, sizeof line, "%-8s %-22s %6s %7s  %s\n", "family", "operation", "code", "ms", "meaning");
    out.stream() << line;
    int status = kSuccess;
    int passed = 0;
    for (const auto& r : results) {
        const bool completed = Answered(r.outcome);
        const std::string operation = OperationCatalogue(r.family)[r.position];
        // Widths count bytes of code page 936, where a Chinese character is
        // two bytes wide on the screen as well. Only the platform's codes go
        // in the code column.
        const std::string code = completed ? std::to_string(*r.outcome.result) : "-";
        std::snprintf(line, sizeof line, "%-8s %-22s %6s %7lld  ", kFamilyNames[r.family], operation.c_str(),
                      code.c_str(), r.outcome.milliseconds);
        out << line << r.meaning;
        out.stream() << '\n';
        if (!completed) status = kTransportFailure;
        else if (!IsSuccessCode(*r.outcome.result) && status == kSuccess) status = kPlatformFailure;
        if (completed && IsSuccessCode(*r.outcome.result)) ++passed;
    }
    out.stream() << results.size() << " requests: " << passed << " succeeded, " << results.size() - passed
                 << " refused or unanswered\n";
    if (options.junit && !WriteJUnit(*options.junit, results, totalMs)) {
        err << "testorvek-cli: cannot write " << *options.junit << '\n';
        return kUsage;
    }
    return status;
}

// The command line's form options as values over a set's defaults.
sets::Fields Overrides(const Options& options) {
    sets::Fields fields;
    fields.host = options.host;
    fields.key = options.key;
    if (options.keyFile) fields.keyFile = Utf8Path(*options.keyFile);
    fields.pid = options.pid;
    fields.cid = options.cid;
    if (options.api) {
        if (*options.api != "nv" && *options.api != "std" && *options.api != "raw") {
            throw UsageError{"unknown --api " + *options.api + ": nv, std or raw"};
        }
        fields.api = options.api;
    }
    if (options.port) {
        const auto port = ParseUnsignedText(*options.port);
        if (!port) throw UsageError{"--port takes a whole number from 0"};
        fields.port = *port;
    }
    if (options.utf8) fields.utf8 = true;
    fields.timeout = options.timeout;
    return fields;
}

// A number of the load options, within its range.
double Number(const std::optional<std::string>& text, const char* option, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (text->empty() || *end != '\0' || !(value >= low) || !(value <= high)) {
        char message[128];
        std::snprintf(message, sizeof message, "%s takes a number from %g to %g", option, low, high);
        throw UsageError{message};
    }
    return value;
}

LoadSource SourceFrom(const Options& options, const Environment& environment) {
    LoadSource source;
    if (!options.files.empty()) {
        if (options.family || options.op) throw UsageError{"a set or --family, not both"};
        source.setFile = options.files.front();
    } else {
        source.family = Family(options.family, true);
        source.operation = options.op;
    }
    source.base = SettingsForm(options, environment);
    source.environment.key = environment.keyVariable;
    source.overrides = Overrides(options);
    if (options.terminals) source.terminals = *options.terminals;
    return source;
}

int LoadFrom(const Options& options, const Environment& environment, std::ostream& out, std::ostream& err) {
    LoadCommand command;
    command.source = SourceFrom(options, environment);
    if (options.rate) command.rate = Number(options.rate, "--rate", 0.001, 1e7);
    if (options.concurrency) command.concurrency = static_cast<int>(Number(options.concurrency, "--concurrency", 1, 10000));
    if (options.duration) command.seconds = Number(options.duration, "--duration", 0.001, 86400 * 7);
    if (options.requests) command.requests = static_cast<std::uint64_t>(Number(options.requests, "--requests", 1, 1e12));
    if (options.threads) command.threads = static_cast<int>(Number(options.threads, "--threads", 1, 256));
    command.reportJson = options.reportJson;
    command.progressLine = environment.stderrIsTerminal;
    return RunLoadCommand(command, out, err);
}

int RunSetsFrom(const Options& options, const Environment& environment, std::ostream& out, std::ostream& err) {
    RunSetsCommand command;
    command.files = options.files;
    command.base = SettingsForm(options, environment);
    command.environment.key = environment.keyVariable;
    command.overrides = Overrides(options);
    command.failFast = options.failFast;
    command.junit = options.junit;
    command.reportJson = options.reportJson;
    command.utf8Output = environment.utf8Output && !options.raw;
    command.stampLines = environment.stdoutIsTerminal;
    return RunSets(command, out, err);
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const Environment& environment) {
    Printer errors(err, environment.utf8Output);
    try {
        const Options options = Parse(argc, argv);
        if (options.version) {
            out << kVersion << '\n';
            return kSuccess;
        }
        if (options.command.empty()) {
            (options.help ? out : err) << kGeneralHelp;
            return options.help ? kSuccess : kUsage;
        }
        const auto help = kCommandHelp.find(options.command);
        if (help == kCommandHelp.end()) throw UsageError{"unknown command " + options.command};
        if (options.help) {
            out << help->second;
            return kSuccess;
        }
        Printer printer(out, environment.utf8Output && !options.raw);
        if (options.command == "run") return RunSetsFrom(options, environment, out, err);
        if (options.command == "load") return LoadFrom(options, environment, out, err);
        if (options.command == "export-locust") {
            return ExportLocust(SourceFrom(options, environment), options.output, out, err);
        }
        const FormState form = ReadForm(options, environment);
        if (options.command == "sample") return Sample(options, form, printer);
        if (options.command == "preview") return Preview(options, form, printer);
        if (options.command == "send") return Send(options, form, printer, err, environment);
        if (options.command == "run-all") return RunAll(options, form, printer, err, environment);
        const int family = Family(options.family, true);
        printer << FormatReturnCodeList(family);
        return kSuccess;
    } catch (const UsageError& error) {
        errors.stream() << "testorvek-cli: ";
        errors << error.message;
        errors.stream() << '\n';
        return kUsage;
    }
}

}  // namespace orvek::cli
