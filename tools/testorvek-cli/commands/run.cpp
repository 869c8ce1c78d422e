// testorvek-cli run: request sets, each request with its stage lines, then a
// table and the reports.
#include <variant>

#include "codec/codec.h"
#include "compare/compare_report.h"
#include "run/exit_status.h"
#include "sets/baseline.h"
#include "sets/request_set.h"
#include "sets/set_reports.h"
#include "sets/set_runner.h"
#include "testorvek-cli/cli_text.h"
#include "testorvek-cli/form_options.h"
#include "testorvek-cli/journal_command.h"

namespace orvek::cli {
namespace {

// A plain switch: nullptr as its value name means it takes no value, unlike the two FILE options
// below.
const DeclaredOption kFailFast{"--fail-fast", nullptr, "stop at the first request whose expectation failed"};
const DeclaredOption kSaveBaseline{"--save-baseline", "FILE", "keep this run's answers in FILE to compare later runs with"};
const DeclaredOption kBaseline{"--baseline", "FILE", "compare each answer with the one FILE kept (--save-baseline)"};

// Every set read first: a malformed one is named by its place, and nothing is sent.
std::vector<sets::SetRun> LoadSets(const std::vector<std::string>& files, const std::optional<std::filesystem::path>& root) {
    // An empty file list is refused before any file is read.
    if (files.empty()) throw UsageError{"run needs a request set file"};
    std::vector<sets::SetRun> runs;
    for (const std::string& file : files) {
        // The first file that fails to load throws, so one malformed set stops the run before any
        // set is sent.
        auto loaded = sets::LoadRequestSet(Utf8Path(file), root);
        if (const auto* error = loaded.failed()) throw UsageError{error->reason};
        // Results start empty; Execute fills them with RunSet, one set after another.
        runs.push_back({std::move((*loaded)), {}});
    }
    return runs;
}

class RunSets final : public FormTakingCommand {
public:
    const char* name() const override { return "run"; }
    const char* summary() const override { return "run request sets (TOML files of calls with expected results)"; }
    const char* usage() const override {
        return "FILE... [--fail-fast] [--junit FILE] [--report-json FILE]\n"
               "                          [--save-baseline FILE | --baseline FILE] [form options]";
    }
    const char* description() const override {
        return "Runs the requests of each set in order, with the stage lines of send, then\n"
               "prints a table. The form options override the sets' [defaults] and\n"
               "requests. Exits 0 when every expectation held, 1 when one did not, 2 when\n"
               "a request got no answer, 64 when a set cannot be read or is malformed\n"
               "(nothing is sent). --save-baseline FILE keeps the answers; --baseline FILE\n"
               "compares each answer with the one kept, as compare does, and exits 1 as\n"
               "well when one differs. The format: docs/request-sets.md.\n";
    }
    std::vector<const DeclaredOption*> ownOptions() const override {
        using namespace option;
        return {&kFailFast, &kJunit, &kReportJson, &kReportHtml, &kTimeout, &kFileRoot, &kJournal,
                                      &kSaveBaseline, &kBaseline, &kRaw};
    }
    // Up to 1000 set files in one run.
    std::size_t mostArguments() const override { return 1000; }

    int Execute(const Context& context) const override {
        const ParsedOptions& options = context.options;
        // Loading comes first, so an unreadable or malformed set ends the command before settings,
        // reports or journal are touched.
        std::vector<sets::SetRun> runs = LoadSets(options.arguments(), FileRootOption(options));
        sets::RunSettings settings = LayeredSettings(options, context.environment);
        settings.failFast = options.Has(kFailFast.name);
        // Every request changes the platform's state: the reports' files are
        // checked before the first one is sent.
        const auto baselineFile = options.Value(kBaseline.name);
        // Either baseline option needs exactly one set; two files with --baseline, or none with
        // --save-baseline, are refused.
        if ((options.Has(kSaveBaseline.name) || baselineFile) && runs.size() != 1) {
            throw UsageError{"a baseline is of one set"};
        }
        std::optional<sets::Baseline> baseline;
        // The baseline file is read before anything is sent, so an unreadable one stops the run.
        if (baselineFile) {
            auto loaded = sets::LoadBaseline(Utf8Path(*baselineFile));
            if (const auto* error = loaded.failed()) throw UsageError{error->reason};
            baseline = std::move((*loaded));
        }
        // Building the four OutputFile objects here, ahead of the loop, is where their files are
        // checked. Each is later tested as a boolean before it is written.
        const OutputFile saveBaseline(options, kSaveBaseline), junit(options, option::kJunit),
            json(options, option::kReportJson), html(options, option::kReportHtml);
        std::unique_ptr<journal::JournalWriter> journal = OpenJournalWriter(context);
        // Sets run in file order. With --fail-fast, the first set whose status is not success
        // stops the sets after it; RunSet gets the same flag through settings.
        for (sets::SetRun& run : runs) {
            const std::string file = PathUtf8(run.set.file.filename());
            sets::RunHooks hooks = Hooks(context, run.set);
            KeepInJournal(hooks, journal.get(), file);
            run.results = sets::RunSet(run.set, settings, hooks);
            if (settings.failFast && sets::SetExitStatus(run.results) != kExitSuccess) break;
        }
        // The journal is finished once, after the last set that ran and before anything is
        // printed.
        FinishJournal(journal, context.err);
        context.out.Say(sets::ResultsTable(runs));
        std::optional<compare::Comparison> comparison;
        if (baseline) {
            // runs.front() is the only set, as the size check above requires; the label names the
            // baseline file.
            comparison = compare::AgainstBaseline(*baseline, "baseline " + *baselineFile, runs.front());
            context.out.Say("\ncompared with " + ShownAsUtf8(comparison->a, true, false) + "\n" +
                            compare::ComparisonTable(*comparison));
        }
        // The reports carry the comparison too: a CI job reads them, not the table.
        if (junit) {
            // The sets' suites come first, then the comparison's suites appended after them.
            std::vector<reports::ReportSuite> suites = sets::SetSuites(runs);
            if (comparison) {
                for (reports::ReportSuite& suite : compare::ComparisonSuites(*comparison)) suites.push_back(std::move(suite));
            }
            junit.Write(reports::JUnitXml(suites));
        }
        if (json) {
            std::string text = sets::JsonReport(runs);
            if (comparison) {
                // {"sets": [...], "comparison": {...}}
                text.resize(text.rfind('}'));
                text += ", \"comparison\": " + compare::ComparisonJson(*comparison) + "}\n";
            }
            json.Write(text);
        }
        // The comparison's page holds both answers of every request, as the window's.
        if (html) html.Write(comparison ? compare::ComparisonHtml(*comparison) : sets::HtmlReport(runs));
        // The baseline is taken from the only set's results after the run, so it holds this run's
        // answers.
        if (saveBaseline) saveBaseline.Write(sets::BaselineText(compare::BaselineOf(runs.front())));
        const int status = sets::SetsExitStatus(runs);
        // Without a baseline the sets' status stands; with one, it is combined with the
        // comparison's status through WorseExit.
        return comparison ? WorseExit(status, compare::ComparisonExitStatus(*comparison)) : status;
    }

private:
    // The lambdas capture context and set by reference; they are called only inside RunSet in
    // Execute, while both are alive.
    static sets::RunHooks Hooks(const Context& context, const sets::RequestSet& set) {
        sets::RunHooks hooks;
        hooks.onStart = [&context, &set](const sets::SetRequest&, std::size_t index) {
            context.out.Say(ShownAsUtf8(sets::RequestHeading(set, index), true, false) + "\n");
        };
        hooks.onStage = StagePrinter(context);
        // Each result ends with "-> ok" or "-> FAILED: " and its problem, then a blank line
        // separating it from the next request's heading.
        hooks.onResult = [&context](const sets::StepResult& result) {
            context.out.Say(result.met ? "-> ok\n\n" : "-> FAILED: " + ShownAsUtf8(result.problem, true, false) + "\n\n");
        };
        return hooks;
    }
};

}  // namespace

const Command& RunCommand() {
    static const RunSets command;
    return command;
}

}  // namespace orvek::cli
