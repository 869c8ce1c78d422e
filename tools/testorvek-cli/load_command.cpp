/*
 * Runs a load test from a plan built out of a LoadSource and reports it on the output, in optional
 * JSON and HTML files, and as a summary in a journal. RunLoadCommand checks the plan, the
 * descriptor limit and the report paths before sending anything. It then hands the plan and
 * options to RunLoad with a progress callback. After the run it prints the text report, keeps the
 * summary, writes the files, and chooses the exit status from the whole run's counts.
 */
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
#include "testorvek-cli/load_reports.h"
#include "testorvek-cli/load_source.h"

namespace orvek::cli {
namespace {

std::string Address(const load::LoadPlan& plan) {
    const auto* address = reinterpret_cast<const unsigned char*>(&plan.addressBe);
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

std::string SourceOf(const LoadCommand& command) {
    // A set file's UTF-8 path when one was given, otherwise "samples of " followed by the family's
    // name.
    return command.source.setFile ? *command.source.setFile
                                  : "samples of " + std::string(FamilyName(command.source.family));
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
    // Failures add transport errors, answers that missed their expectation, and requests never
    // sent. The rate falls to 0 for a zero-length run instead of dividing by zero.
    run.failures = static_cast<std::int64_t>(result.all.errorCount() + result.all.unmet + result.all.notSent);
    run.seconds = result.seconds;
    run.rate = result.seconds > 0 ? static_cast<double>(result.all.requests()) / result.seconds : 0;
    run.p50Us = static_cast<std::int64_t>(result.all.latency.Percentile(50));
    run.p95Us = static_cast<std::int64_t>(result.all.latency.Percentile(95));
    run.p99Us = static_cast<std::int64_t>(result.all.latency.Percentile(99));
    run.report = report;
    const auto kept = journal.AddLoadRun(run);
    // A refused summary is only reported on err; the run's exit status does not change.
    if (const Error* error = kept.failed()) err << "testorvek-cli: the journal did not keep this run: " << error->reason << '\n';
}

}  // namespace

int RunLoadCommand(const LoadCommand& command, std::ostream& out, std::ostream& err) {
    auto made = MakePlan(command.source);
    if (const Error* error = made.failed()) {
        err << "testorvek-cli: " << error->reason << '\n';
        return kExitUsage;
    }
    const Planned& planned = (*made);
    // Each connection at once is a descriptor: a concurrency beyond the
    // process's limit would only count sockets that were never made.
    constexpr long kDescriptorsBesides = 64;  // the program's own files, the standard streams
    const long limit = load::sockets::RaiseDescriptorLimit();
    // A negative limit skips the check. Otherwise, with --concurrency 1000 and a limit of 1024,
    // for example, 1064 descriptors are needed and the command is refused.
    if (limit >= 0 && command.concurrency + kDescriptorsBesides > limit) {
        err << "testorvek-cli: --concurrency " << command.concurrency << " needs about "
            << command.concurrency + kDescriptorsBesides << " descriptors; this process may hold " << limit
            << " (ulimit -n)\n";
        return kExitUsage;
    }
    // Each report path is tried before the run, so an unwritable one stops the command before any
    // load is sent.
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
    // With neither a duration nor a count, 10 seconds is used; when both are set, both are passed
    // on and the line below names both.
    if (options.seconds <= 0 && options.requests == 0) options.seconds = 10;
    options.timeoutMs = planned.timeoutMs;
    options.threads = command.threads;

    char line[256];
    // snprintf cuts the text at 256 bytes; %zu matches the size_t counts.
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
        // The leading \r rewrites the same terminal line on each call, and the trailing spaces
        // cover what a longer earlier line left. The failed count adds errors and unmet answers.
        std::snprintf(text, sizeof text, "\r%5.0f s  %8.0f requests/s  %s done  failed %s  p99 %s ms   ", now.seconds,
                      now.rate, Thousands(now.requests).c_str(), Thousands(now.errors + now.unmet).c_str(),
                      Ms(now.p99Us).c_str());
        err << text << std::flush;
    };
    const std::int64_t beganMs = journal::NowMs();
    const load::LoadResult result = load::RunLoad(planned.plan, options, progress, nullptr);
    // After the run, the progress line is overwritten with 78 spaces so the report starts on a
    // clear line.
    if (command.progressLine) err << '\r' << std::string(78, ' ') << '\r' << std::flush;
    out << TextReport(planned, result);
    // Made only when the journal or a JSON report asks for it: an hour's series is long.
    const std::string report =
        command.journal != nullptr || command.reportJson ? JsonReport(planned, command, result) : std::string();
    // The journal keeps the summary before the files are written, so a failing report path still
    // leaves the run in the journal.
    if (command.journal != nullptr) KeepInJournal(*command.journal, planned, command, result, beganMs, report, err);
    // HTML is written before JSON; either one failing returns the usage status even though the
    // load has already run.
    if (command.reportHtml && !WriteTextFile(*command.reportHtml, LoadHtml(FactsOf(planned, command, beganMs), result))) {
        err << "testorvek-cli: cannot write " << *command.reportHtml << '\n';
        return kExitUsage;
    }
    if (command.reportJson && !WriteTextFile(*command.reportJson, report)) {
        err << "testorvek-cli: cannot write " << *command.reportJson << '\n';
        return kExitUsage;
    }
    // Transport problems outrank unmet expectations, so a run with both exits with the transport
    // status.
    if (result.all.errorCount() > 0 || result.all.notSent > 0) return kExitTransportFailure;
    return result.all.unmet > 0 ? kExitPlatformFailure : kExitSuccess;
}

}  // namespace orvek::cli
