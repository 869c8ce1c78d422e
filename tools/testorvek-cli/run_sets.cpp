/*
 * Runs request sets one file after another and prints progress and a results table. It then writes
 * optional JUnit and JSON reports and combines the per-file statuses into the exit status. Loading
 * every set and checking the report paths both happen before any request is sent. CheckSetToAppend
 * and AppendToSet serve recording: they check, then append a request as TOML to a set file,
 * writing a [defaults] block when the file is new.
 */
#include "run_sets.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "cli.h"
#include "cli_text.h"
#include "codec.h"
#include "set_runner.h"

namespace orvek::cli {
namespace {

// Missing times become JSON null; present ones are whole milliseconds.
std::string Ms(const std::optional<long long>& ms) { return ms ? std::to_string(*ms) : "null"; }

bool WriteJUnit(const std::string& path, const std::vector<sets::SetRun>& runs) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    for (const sets::SetRun& run : runs) {
        // A request that was sent but got no answer counts as an error. Any other unmet request
        // counts as a failure, including one never sent.
        int failures = 0, errors = 0;
        for (const auto& r : run.results) {
            if (r.sent && !r.answered) ++errors;
            else if (!r.met) ++failures;
        }
        const std::string file = PathUtf8(run.set.file.filename());
        xml << "  <testsuite name=\"" << XmlText(file) << "\" tests=\"" << run.results.size() << "\" failures=\""
            << failures << "\" errors=\"" << errors << "\">\n";
        for (const auto& r : run.results) {
            xml << "    <testcase classname=\"" << XmlText(file) << "\" name=\"" << XmlText(r.request->name)
                << "\" time=\"" << r.times.total / 1000.0 << "\">";
            const std::string expected = "expected " + sets::ExpectationText(r.request->expect);
            if (r.sent && !r.answered) {
                xml << "\n      <error message=\"" << XmlText(r.problem) << "\">" << XmlText(expected)
                    << "</error>\n    ";
            } else if (!r.met) {
                const std::string code = r.code ? std::to_string(*r.code) : "-";
                xml << "\n      <failure message=\"" << XmlText(r.problem) << "\">" << XmlText(expected)
                    << "; code " << code << "; body:\n"
                    << XmlText(GbkToUtf8Text(r.body)) << "</failure>\n    ";
            }
            xml << "</testcase>\n";
        }
        xml << "  </testsuite>\n";
    }
    xml << "</testsuites>\n";
    return WriteTextFile(path, xml.str());
}

bool WriteJson(const std::string& path, const std::vector<sets::SetRun>& runs) {
    std::ostringstream json;
    json << "{\"sets\": [";
    for (std::size_t f = 0; f < runs.size(); ++f) {
        // The JSON report keeps the full path, while JUnit uses only the file name.
        json << (f == 0 ? "" : ",") << "\n  {\"file\": " << JsonText(PathUtf8(runs[f].set.file)) << ", \"requests\": [";
        for (std::size_t i = 0; i < runs[f].results.size(); ++i) {
            const sets::StepResult& r = runs[f].results[i];
            json << (i == 0 ? "" : ",") << "\n    {\"name\": " << JsonText(r.request->name)
                 << ", \"line\": " << r.request->line << ", \"expect\": " << JsonText(sets::ExpectationText(r.request->expect))
                 << ", \"sent\": " << (r.sent ? "true" : "false") << ", \"code\": "
                 << (r.code ? std::to_string(*r.code) : "null") << ", \"met\": " << (r.met ? "true" : "false")
                 << ", \"problem\": " << JsonText(r.problem) << ", \"ms\": {\"connect\": " << Ms(r.times.connect)
                 << ", \"send\": " << Ms(r.times.send) << ", \"first_byte\": " << Ms(r.times.firstByte)
                 << ", \"body\": " << Ms(r.times.body) << ", \"total\": " << r.times.total << "}}";
        }
        json << "\n  ]}";
    }
    json << "\n]}\n";
    return WriteTextFile(path, json.str());
}

}  // namespace

int RunSets(const RunSetsCommand& command, std::ostream& out, std::ostream& err) {
    if (command.files.empty()) {
        err << "testorvek-cli: run needs a request set file\n";
        return kUsage;
    }
    std::vector<sets::SetRun> runs;
    // Every file is loaded before anything is sent, so one unreadable set ends the command with
    // the platform untouched.
    for (const std::string& file : command.files) {
        auto loaded = sets::LoadRequestSet(Utf8Path(file));
        if (const auto* error = std::get_if<sets::SetError>(&loaded)) {
            err << "testorvek-cli: " << error->message << '\n';
            return kUsage;
        }
        runs.push_back({std::move(std::get<sets::RequestSet>(loaded)), {}});
    }
    // Every request changes the platform's state: the reports' files are
    // checked before the first one is sent.
    for (const auto& report : {command.junit, command.reportJson}) {
        if (report && !CanWrite(*report)) {
            err << "testorvek-cli: cannot write " << *report << '\n';
            return kUsage;
        }
    }

    sets::RunSettings settings;
    settings.base = command.base;
    settings.environment = command.environment;
    settings.overrides = command.overrides;
    // failFast goes to RunSet for each set and also stops the loop over files below.
    settings.failFast = command.failFast;
    // Names and problems are UTF-8; a reader of code page 936 gets them converted.
    const auto say = [&](const std::string& utf8) {
        // UTF-8 output passes text through unchanged; otherwise it is converted to GBK for code
        // page 936.
        out << (command.utf8Output ? utf8 : Utf8ToGbkText(utf8));
    };
    bool stop = false;
    for (sets::SetRun& run : runs) {
        if (stop) break;
        const std::string file = PathUtf8(run.set.file.filename());
        sets::RunHooks hooks;
        hooks.onStart = [&](const sets::SetRequest& request, std::size_t index) {
            // The index is shown from 1, so the first request prints as "#1".
            say("== " + file + " #" + std::to_string(index + 1) + " " + request.name + "\n");
        };
        hooks.onStage = [&](const StageEvent&, const ProgressReport& report, long long ms) {
            out << StageLines(report.lines, ms, command.stampLines, command.utf8Output) << std::flush;
        };
        hooks.onResult = [&](const sets::StepResult& result) {
            say(result.met ? "-> ok\n\n" : "-> FAILED: " + result.problem + "\n\n");
        };
        run.results = sets::RunSet(run.set, settings, hooks);
        // Once a set ends with any status other than success, the remaining files are not run.
        if (command.failFast && sets::SetExitStatus(run.results) != kSuccess) stop = true;
    }

    say(sets::ResultsTable(runs));
    int status = kSuccess;
    for (const sets::SetRun& run : runs) {
        const int fileStatus = sets::SetExitStatus(run.results);
        // Transport failure outranks everything, and platform failure replaces only success. For
        // example, success, platform and transport give transport, while platform then success
        // gives platform. Other statuses leave status unchanged.
        if (fileStatus == kTransportFailure || (fileStatus == kPlatformFailure && status == kSuccess)) status = fileStatus;
    }
    // Reports are written after the table. A write failure returns kUsage even when every request
    // passed.
    if (command.junit && !WriteJUnit(*command.junit, runs)) {
        err << "testorvek-cli: cannot write " << *command.junit << '\n';
        return kUsage;
    }
    if (command.reportJson && !WriteJson(*command.reportJson, runs)) {
        err << "testorvek-cli: cannot write " << *command.reportJson << '\n';
        return kUsage;
    }
    return status;
}

std::optional<std::string> CheckSetToAppend(const std::string& file) {
    const std::filesystem::path path = Utf8Path(file);
    std::error_code error;
    // A missing or empty file is accepted as it is; a non-empty one must load as a set before
    // anything is appended.
    if (std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) > 0) {
        auto loaded = sets::LoadRequestSet(path);
        if (const auto* problem = std::get_if<sets::SetError>(&loaded)) return problem->message;
    }
    if (!CanWrite(file)) return "cannot write " + file;
    return std::nullopt;
}

std::optional<std::string> AppendToSet(const std::string& file, const RecordedRequest& request) {
    const std::filesystem::path path = Utf8Path(file);
    std::error_code error;
    // A missing or empty file is treated as new and gets the header and [defaults].
    const bool fresh = !std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) == 0;
    // A request aimed where the set's [defaults] do not aim says so itself,
    // so that the set runs it as it was sent.
    sets::Fields defaults;
    if (!fresh) {
        auto loaded = sets::LoadRequestSet(path);
        if (const auto* problem = std::get_if<sets::SetError>(&loaded)) return problem->message;
        defaults = std::get<sets::RequestSet>(loaded).defaults;
    }
    // The file is opened in binary append mode, so existing content stays and line endings are
    // written as given.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return "cannot write " + file;
    if (fresh) {
        out << "# Recorded by testorvek-cli send --save-to; run with: testorvek-cli run " << PathUtf8(path.filename()) << "\n"
            << "[defaults]\nhost = " << TomlText(request.host) << "\nport = " << request.port
            << "\napi = " << TomlText(request.api) << "\nutf8 = " << (request.utf8 ? "true" : "false") << "\n";
        // The new defaults match this request, so none of its target fields are repeated below.
        defaults.host = request.host;
        defaults.port = request.port;
        defaults.api = request.api;
        defaults.utf8 = request.utf8;
    }
    out << "\n[[request]]\nname = " << TomlText(request.name) << "\nfamily = " << TomlText(request.family) << "\n";
    // Only fields that differ from the set's [defaults] are written, so the set runs the request
    // against the same target it was recorded from.
    if (defaults.host != request.host) out << "host = " << TomlText(request.host) << "\n";
    if (defaults.port != static_cast<std::int64_t>(request.port)) out << "port = " << request.port << "\n";
    if (defaults.api != request.api) out << "api = " << TomlText(request.api) << "\n";
    if (defaults.utf8 != request.utf8) out << "utf8 = " << (request.utf8 ? "true" : "false") << "\n";
    // A raw payload replaces the op field; the request carries one or the other.
    if (request.payload) {
        out << "payload = " << TomlText(*request.payload) << "\n";
    } else {
        out << "op = " << TomlText(request.op) << "\n";
    }
    out << "pid = " << TomlText(request.pid) << "\ncid = " << TomlText(request.cid) << "\nexpect = " << request.code
        << "\n";
    // A failed flush reports the write as failed.
    if (!out.flush()) return "cannot write " + file;
    return std::nullopt;
}

}  // namespace orvek::cli
