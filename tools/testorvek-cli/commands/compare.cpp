// testorvek-cli compare: one set against two installations, request by
// request, and what differs between their answers.
#include <mutex>
#include <thread>
#include <variant>

#include "codec/codec.h"
#include "compare/compare_report.h"
#include "request/form_input.h"
#include "request/form_layers.h"
#include "run/exit_status.h"
#include "reports/report_text.h"
#include "sets/request_set.h"
#include "sets/set_runner.h"
#include "testorvek-cli/form_options.h"

namespace orvek::cli {
namespace {

// Declared here rather than among the shared options, since only compare takes two targets.
const DeclaredOption kA{"--a", "TARGET", "the first installation: HOST:PORT, or a TOML file of form fields"};
const DeclaredOption kB{"--b", "TARGET", "the second installation, as --a"};

// HOST:PORT, or a file of form fields (host, port, key or key_file, pid,
// cid, api) as a set's [defaults] writes them.
sets::Fields TargetFields(const DeclaredOption& option, const ParsedOptions& options) {
    // A missing --a or --b is refused here, before any file is read or request sent.
    const auto target = options.Value(option.name);
    if (!target) throw UsageError{std::string("compare needs ") + option.name + " TARGET"};
    sets::Fields fields;
    std::error_code status;
    // The error_code overload keeps a path that does not exist from throwing; such a word falls
    // through to the HOST:PORT reading instead.
    if (std::filesystem::is_regular_file(Utf8Path(*target), status)) {
        auto loaded = sets::LoadFieldsFile(Utf8Path(*target));
        if (const auto* error = loaded.failed()) throw UsageError{error->reason};
        fields = (*loaded);
    } else {
        // The last colon splits, so "a:b:7001" gives host "a:b" and port "7001"; neither part is
        // checked here, CheckAim does that below for both forms.
        const std::size_t colon = target->rfind(':');
        if (colon == std::string::npos) {
            throw UsageError{std::string(option.name) + " is HOST:PORT or a file of form fields: " +
                             ShownAsUtf8(*target, true, false)};
        }
        fields.host = target->substr(0, colon);
        fields.port = target->substr(colon + 1);
    }
    // Both sides are checked before either is sent anything: a side that
    // names no server would leave the other to run the set alone.
    if (Done aim = CheckAim(fields); !aim) {
        throw UsageError{std::string(option.name) + " " + ShownAsUtf8(*target, true, false) + ": " + aim.error().reason};
    }
    return fields;
}

// The same time for each side's n-th request, so that both send the same
// payload (apart from the signature, when their keys differ).
class SharedClock {
public:
    // Each side counts its own calls; whichever side first asks for its n-th time records the
    // current time, and the other side's n-th call gets that same value. A asks first: times_
    // becomes [t0]; B then gets t0; A's second call pushes t1.
    std::function<LocalTime()> ForSide(int side) {
        return [this, side] {
            // Side B runs on its own thread, so the shared vector and counters are guarded on
            // every call.
            const std::lock_guard hold(lock_);
            const std::size_t n = asked_[side]++;
            if (times_.size() <= n) times_.push_back(CurrentLocalTime());
            return times_[n];
        };
    }

private:
    std::mutex lock_;
    std::vector<LocalTime> times_;
    // Index 0 is side A, 1 is side B; the closures capture this, so the clock must outlive both
    // runs, which it does as a local of Execute, joined before it returns.
    std::size_t asked_[2] = {0, 0};
};

class Compare final : public FormTakingCommand {
public:
    const char* name() const override { return "compare"; }
    const char* summary() const override { return "run one set against two installations and say what differs"; }
    const char* usage() const override {
        return "SET --a TARGET --b TARGET [--junit FILE] [--report-json FILE] [--report-html FILE]\n"
               "                          [form options]";
    }
    const char* description() const override {
        return "Runs the set's requests against both installations at once, the same\n"
               "payload signed for each, and compares each pair of answers as the protocol\n"
               "reads them: how the exchange ended, the result code and its meaning, the\n"
               "data lines after the code, the headers that matter. Dates, times and\n"
               "signatures are left aside, and so is what the set's ignore names. A TARGET\n"
               "is HOST:PORT or a TOML file of form fields (host, port, key or key_file,\n"
               "pid, cid, api), which go over the set's. Exits 0 when nothing differs, 1\n"
               "when something does, 2 when a side could not be reached, 64 for a mistake.\n";
    }
    std::vector<const DeclaredOption*> ownOptions() const override {
        using namespace option;
        return {&kA, &kB, &kJunit, &kReportJson, &kReportHtml, &kTimeout, &kFileRoot, &kRaw};
    }
    std::size_t mostArguments() const override { return 1; }

    int Execute(const Context& context) const override {
        const ParsedOptions& options = context.options;
        if (options.arguments().empty()) throw UsageError{"compare needs a request set file"};
        auto loaded = sets::LoadRequestSet(Utf8Path(options.arguments()[0]), FileRootOption(options));
        if (const auto* error = loaded.failed()) throw UsageError{error->reason};
        const sets::RequestSet set = std::move((*loaded));
        // Both targets are read and checked before the output files are opened and before any
        // request leaves.
        const sets::Fields a = TargetFields(kA, options), b = TargetFields(kB, options);
        // Asked for writing here, after the targets and before RunSet, so an unwritable report
        // stops the command while neither installation has been sent anything.
        const OutputFile junit(options, option::kJunit), json(options, option::kReportJson),
            html(options, option::kReportHtml);
        sets::RunSettings base = LayeredSettings(options, context.environment);
        base.runNumber = sets::NewRunNumber();  // both sides make the same items
        SharedClock clock;
        sets::RunSettings settingsA = base, settingsB = base;
        // Each side's own fields go over the layered overrides, so a TARGET file's key or pid
        // replaces the set's for that side only.
        settingsA.overrides = base.overrides.With(a);
        settingsB.overrides = base.overrides.With(b);
        settingsA.clock = clock.ForSide(0);
        settingsB.clock = clock.ForSide(1);
        std::vector<sets::StepResult> resultsB;
        // resultsB is captured by reference and read only after join, so the two threads never
        // touch it at once.
        std::thread sideB([&] { resultsB = sets::RunSet(set, settingsB, {}); });
        const std::vector<sets::StepResult> resultsA = sets::RunSet(set, settingsA, {});
        sideB.join();

        compare::Comparison comparison;
        comparison.title = PathUtf8(set.file.filename());
        comparison.a = Aim(resultsA, a);
        comparison.b = Aim(resultsB, b);
        // Pairs are compared up to the shorter run; results past that on the longer side are left
        // out of the comparison.
        for (std::size_t i = 0; i < std::min(resultsA.size(), resultsB.size()); ++i) {
            const sets::StepResult& ra = resultsA[i];
            const sets::StepResult& rb = resultsB[i];
            // The request and its action are taken from side A's result; side B ran the same set,
            // so its n-th step is the same request.
            compare::ComparedRequest request = compare::CompareRequest(
                set, *ra.request, ra.form.action, compare::AnswerOf(ra.exchange), compare::AnswerOf(rb.exchange));
            // The total is divided by 1000 to give seconds, e.g. 1250 gives 1.25.
            request.secondsA = static_cast<double>(ra.exchange.times.total) / 1000.0;
            request.secondsB = static_cast<double>(rb.exchange.times.total) / 1000.0;
            comparison.requests.push_back(std::move(request));
        }
        // The table is printed first, then the files written; the exit status comes from the
        // comparison alone.
        context.out.Say(compare::ComparisonTable(comparison));
        if (junit) junit.Write(reports::JUnitXml(compare::ComparisonSuites(comparison)));
        if (json) json.Write(compare::ComparisonJson(comparison));
        if (html) html.Write(compare::ComparisonHtml(comparison));
        return compare::ComparisonExitStatus(comparison);
    }

private:
    // "host:port" where a side's first request that went out went; the
    // target as given when none did.
    static std::string Aim(const std::vector<sets::StepResult>& results, const sets::Fields& target) {
        // The first result that was actually sent gives the address; when none was, missing parts
        // show as "?", e.g. a fields file with no port gives "HOST:?".
        for (const sets::StepResult& result : results) {
            if (result.sent) return ToUtf8(result.form.host).bytes() + ":" + std::to_string(result.form.port);
        }
        return target.host.value_or("?") + ":" + target.port.value_or("?");
    }
};

}  // namespace

const Command& CompareCommand() {
    static const Compare command;
    return command;
}

}  // namespace orvek::cli
