// testorvek-cli run-all: the sample of every operation, as a request set of
// samples each expected to succeed, and a table of what came back.
#include <cstdio>
#include <variant>

#include "codec/codec.h"
#include "codec/shown_text.h"
#include "request/catalogue.h"
#include "request/protocol.h"
#include "results/return_codes.h"
#include "run/exit_status.h"
#include "reports/report_text.h"
#include "sets/set_reports.h"
#include "sets/set_runner.h"
#include "testorvek-cli/form_options.h"
#include "testorvek-cli/journal_command.h"

namespace orvek::cli {
namespace {

// The samples of one family, or of all three, in list order.
sets::RequestSet Samples(const ParsedOptions& options) {
    // Only the requests of the set are filled; every sample is appended to this one set.
    sets::RequestSet all;
    std::vector<ActionKind> families(std::begin(kFamilies), std::end(kFamilies));
    // --family replaces the list of all kFamilies with that single family.
    if (options.Has(option::kFamily.name)) families = {FamilyOption(options, true)};
    for (const ActionKind family : families) {
        // Each family's samples are appended in its list order, so the table follows the families'
        // order, then the operations'.
        auto samples = *sets::SampleSet(family);
        for (sets::SetRequest& request : samples.requests) all.requests.push_back(std::move(request));
    }
    return all;
}

// What a result means, code page 936: success, the code's meaning, or how
// the exchange ended without one.
std::string Meaning(const sets::StepResult& result) {
    // An unanswered exchange has no code, so its problem text stands in, converted from UTF-8 to
    // code page 936 to match the other meanings.
    if (!result.answered()) return Utf8ToGbkText(result.problem);
    return CodeMeaning(result.request->family, *result.exchange.code);
}

// The operation's name in code page 936, looked up in the family's catalogue by the request's
// operation index.
std::string Operation(const sets::StepResult& result) {
    return OperationCatalogue(result.request->family)[result.request->operation];
}

// One report case per result. A met result keeps the case's default verdict; an unanswered one
// becomes kError with its problem; a refused one becomes kFailed, with the code as its type, the
// code and meaning as its message and the server's body as its text.
reports::ReportSuite Suite(const std::vector<sets::StepResult>& results) {
    reports::ReportSuite suite{"testorvek-cli run-all", {}};
    for (const sets::StepResult& r : results) {
        reports::ReportCase c;
        c.className = FamilyCommand(r.request->family, false);
        c.name = GbkToUtf8Text(Operation(r));
        // The total is in milliseconds; 1534 ms becomes 1.534 seconds.
        c.seconds = r.exchange.times.total / 1000.0;
        if (!r.answered()) {
            c.verdict = reports::ReportCase::Verdict::kError;
            c.message = r.problem;
        } else if (!r.met) {
            c.verdict = reports::ReportCase::Verdict::kFailed;
            c.type = std::to_string(*r.exchange.code);
            c.message = c.type + " " + GbkToUtf8Text(Meaning(r));
            c.text = ShownServerText(r.exchange.body, LineBreaks::kKept);
        }
        suite.cases.push_back(std::move(c));
    }
    return suite;
}

class RunAll final : public FormTakingCommand {
public:
    const char* name() const override { return "run-all"; }
    const char* summary() const override { return "send the sample of every operation, print a table"; }
    const char* usage() const override { return "[--family F] [--junit FILE] [form options]"; }
    const char* description() const override {
        return "Sends the sample of every operation (of one family, or of all three) in\n"
               "list order and prints a table: family, operation, result code,\n"
               "milliseconds, meaning. Exits 1 when the platform refused any request, 2\n"
               "when any got no answer.\n";
    }
    std::vector<const DeclaredOption*> ownOptions() const override {
        using namespace option;
        return {&kFamily, &kJunit, &kTimeout, &kJournal, &kRaw};
    }

    int Execute(const Context& context) const override {
        const ParsedOptions& options = context.options;
        const sets::RequestSet samples = Samples(options);
        sets::RunSettings settings = LayeredSettings(options, context.environment);
        // The form and the report's file are checked once, before anything is
        // sent (every request changes the platform's state).
        const OutputFile junit(options, option::kJunit);
        // Only the first sample is prepared here, so that an error in the form or settings becomes
        // a UsageError before anything is sent. The call reads requests.front() and relies on at
        // least one sample.
        auto first = sets::PrepareStep(samples, samples.requests.front(), settings, {});
        if (const Error* problem = first.failed()) throw UsageError{problem->reason};

        sets::RunHooks hooks;
        // On a terminal the progress overwrites one line with a carriage return, for example
        // "[3/20] name". The trailing spaces cover what is left of a longer earlier name.
        if (context.environment.stderrIsTerminal) {
            hooks.onStart = [&](const sets::SetRequest& request, std::size_t index) {
                context.err << "\r[" << index + 1 << "/" << samples.requests.size() << "] " << request.name
                            << "          " << std::flush;
            };
        }
        std::unique_ptr<journal::JournalWriter> journal = OpenJournalWriter(context);
        KeepInJournal(hooks, journal.get(), "run-all");
        const std::vector<sets::StepResult> results = sets::RunSet(samples, settings, hooks);
        FinishJournal(journal, context.err);
        // Blanks 60 columns and returns to the line start, so the table does not begin after a
        // leftover progress line.
        if (context.environment.stderrIsTerminal) context.err << '\r' << std::string(60, ' ') << '\r' << std::flush;
        PrintTable(context.out, results);
        if (junit) {
            const reports::ReportSuite suite = Suite(results);
            // JUnitXml takes a span of suites; this one holds a single suite.
            junit.Write(reports::JUnitXml(std::span(&suite, 1)));
        }
        // The status comes from the results alone: 1 when any request was refused, 2 when any got
        // no answer.
        return sets::SetExitStatus(results);
    }

private:
    static void PrintTable(Printer& out, const std::vector<sets::StepResult>& results) {
        // Each row's fixed columns fit in 512 bytes; snprintf cuts anything longer instead of
        // overrunning.
        char line[512];
        std::snprintf(line, sizeof line, "%-8s %-22s %6s %7s  %s\n", "family", "operation", "code", "ms", "meaning");
        out.stream() << line;
        std::size_t passed = 0;
        for (const sets::StepResult& r : results) {
            // Widths count bytes of code page 936, where a Chinese character is
            // two bytes wide on the screen as well. Only the platform's codes go
            // in the code column.
            const std::string code = r.answered() ? std::to_string(*r.exchange.code) : "-";
            // The code column is a string, so an unanswered result shows "-" right-aligned in the
            // same six places a number would take.
            std::snprintf(line, sizeof line, "%-8s %-22s %6s %7lld  ", FamilyName(r.request->family),
                          Operation(r).c_str(), code.c_str(), r.exchange.times.total);
            // The meaning is appended after the buffer, so a long meaning is never cut at 512
            // bytes.
            out << line + Meaning(r);
            out.stream() << '\n';
            // Passed counts met results, so 20 results with 2 unmet print "20 requests: 18
            // succeeded, 2 refused or unanswered".
            if (r.met) ++passed;
        }
        out.stream() << results.size() << " requests: " << passed << " succeeded, " << results.size() - passed
                     << " refused or unanswered\n";
    }
};

}  // namespace

const Command& RunAllCommand() {
    static const RunAll command;
    return command;
}

}  // namespace orvek::cli
