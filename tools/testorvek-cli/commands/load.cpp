// testorvek-cli load: many terminals at once from this machine.
#include "testorvek-cli/form_options.h"
#include "testorvek-cli/journal_command.h"
#include "testorvek-cli/load_options.h"

namespace orvek::cli {
namespace {

// Gathers the load options into a LoadCommand and hands the whole run to RunLoadCommand. The set,
// or the family and its operation, and the form come through FormTakingCommand and SourceFrom.
class Load final : public FormTakingCommand {
public:
    const char* name() const override { return "load"; }
    const char* summary() const override { return "many terminals at once: rate, result codes, latency percentiles"; }
    const char* usage() const override {
        return "[SET | --family F [--op CODE]] [--terminals PATTERN]\n"
               "                          [--rate N] [--concurrency N] [--duration S | --requests N] [form options]";
    }
    const char* description() const override {
        return "Sends a set's requests (or a family's samples) for many terminals at once,\n"
               "each terminal its requests in turn, each request over a new connection,\n"
               "then prints the rate, the count of each result code, the requests without\n"
               "an answer by kind, and latency percentiles per request. Exits 0 when every\n"
               "answer met its expectation, 1 when one did not, 2 when any request got no\n"
               "answer. With --journal FILE the run's summary is kept there (never its\n"
               "single requests).\n";
    }
    std::vector<const DeclaredOption*> ownOptions() const override {
        using namespace option;
        return {&kFamily, &kOp, &kTerminals, &kRate, &kConcurrency, &kDuration, &kRequests,
                                      &kThreads, &kLoadTimeout, &kReportJson, &kReportHtml, &kFileRoot, &kJournal};
    }
    // At most one positional argument, the SET of the usage line; with --family F the argument is
    // left out.
    std::size_t mostArguments() const override { return 1; }
    int Execute(const Context& context) const override {
        const ParsedOptions& options = context.options;
        LoadCommand command;
        command.source = SourceFrom(context);
        command.rate = Number(options, kRate, 0.001, 1e7, 0);
        command.concurrency = static_cast<int>(WholeNumber(options, kConcurrency, 1, 10000, 64));
        // 86400 * 7 = 604,800 seconds, one week, is the largest figure passed for --duration.
        command.seconds = Number(options, kDuration, 0.001, 86400 * 7, 0);
        command.requests = static_cast<std::uint64_t>(WholeNumber(options, kRequests, 1, 1'000'000'000'000, 0));
        command.threads = static_cast<int>(WholeNumber(options, kThreads, 1, 256, 0));
        command.reportJson = options.Value(option::kReportJson.name);
        command.reportHtml = options.Value(option::kReportHtml.name);
        // The progress line is asked for only when stderr is a terminal.
        command.progressLine = context.environment.stderrIsTerminal;
        // Opened first, so that a journal that cannot be had stops the run before it begins.
        const std::unique_ptr<journal::Journal> journal = OpenJournal(context, false);
        // The unique_ptr keeps ownership; the command holds only the raw pointer, which stays
        // valid while RunLoadCommand runs because the unique_ptr lives until Execute returns.
        command.journal = journal.get();
        // The exit status is RunLoadCommand's own: 0, 1 or 2, as the description gives.
        return RunLoadCommand(command, context.out.stream(), context.err);
    }
};

}  // namespace

// A function-local static: one Load is built on the first call and returned by reference for the
// rest of the program.
const Command& LoadCommandEntry() {
    static const Load command;
    return command;
}

}  // namespace orvek::cli
