// testorvek-cli journal: the exchanges kept in a journal, listed, searched,
// shown whole and pruned, by the same filters as the window's history.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "codec/codec.h"
#include "journal/har.h"
#include "journal/journal_record.h"
#include "journal/set_export.h"
#include "request/form_layers.h"
#include "run/exit_status.h"
#include "reports/report_text.h"
#include "testorvek-cli/form_options.h"
#include "testorvek-cli/journal_command.h"

namespace orvek::cli {
namespace {

const DeclaredOption kResult{"--result", "R", "success, failure or no-answer"};
const DeclaredOption kCode{"--code", "N", "exchanges that got result code N"};
const DeclaredOption kPid{"--pid", "PID", "exchanges of terminal PID"};
const DeclaredOption kInstallation{"--installation", "HOST:PORT", "exchanges with that server"};
const DeclaredOption kLimit{"--limit", "N", "list at most N exchanges, newest first (default 50)"};
const DeclaredOption kKeep{"--keep", "N", "prune: keep the newest N exchanges"};
const DeclaredOption kDays{"--days", "D", "prune: keep none older than D days"};
const DeclaredOption kHar{"--har", "FILE", "export: write the exchanges as HAR 1.2 to FILE"};
const DeclaredOption kSet{"--set", "FILE", "export: write the exchanges as a request set to FILE"};
const DeclaredOption kCount{"--count", nullptr, "list, search: count every match (by default the count stops past 10000)"};
// The top of every --limit and --keep range, and the cap passed when every match is wanted.
constexpr std::int64_t kMost = 1'000'000'000'000;
// Past this many the matches are said to be more: counting every match of a
// common word in a large journal takes far longer than finding the screen of
// them that is shown.
constexpr std::int64_t kCountedAtMost = 10'000;

// Each filter is set only when its option is given; left unset, it narrows nothing.
journal::Filter FilterOf(const ParsedOptions& options) {
    journal::Filter filter;
    if (const auto result = options.Value(kResult.name)) {
        if (*result == "success") filter.result = ExchangeResult::kSuccess;
        else if (*result == "failure") filter.result = ExchangeResult::kFailure;
        else if (*result == "no-answer") filter.result = ExchangeResult::kNoAnswer;
        else throw UsageError{"--result is success, failure or no-answer"};
    }
    // Any 32-bit code is accepted; the default 0 is never used, since the option was checked as
    // given.
    if (options.Has(kCode.name)) filter.code = static_cast<int>(WholeNumber(options, kCode, INT32_MIN, INT32_MAX, 0));
    if (options.Has(option::kFamily.name)) {
        // Value is present because Has was checked; an empty result from ParseFamily means a name
        // it does not know.
        const auto family = ParseFamily(*options.Value(option::kFamily.name));
        if (!family) throw UsageError{"--family is general, scan or bag"};
        filter.family = *family;
    }
    // Converted from UTF-8 to GBK text before the filter is built.
    if (const auto pid = options.Value(kPid.name)) filter.pid = Utf8ToGbkText(*pid);
    if (const auto place = options.Value(kInstallation.name)) filter.installation = Utf8ToGbkText(*place);
    return filter;
}

// Formats milliseconds as a local date and time, 19 characters long.
std::string LocalTime(std::int64_t ms) { return journal::LocalTimeText(ms, "%Y-%m-%d %H:%M:%S"); }

// One line a record, within 80 columns: id, time, code, family and
// operation, terminal, milliseconds, server.
void List(const Context& context, const std::vector<journal::Record>& records) {
    for (const journal::Record& r : records) {
        // 96 bytes hold the 7-wide id, the 19-character time and the 4-wide code with their
        // spaces; snprintf would cut anything longer rather than overflow.
        char head[96];
        std::snprintf(head, sizeof head, "%7lld  %s  %4s  ", static_cast<long long>(r.id), LocalTime(r.timeMs).c_str(),
                      r.code ? std::to_string(*r.code).c_str() : "-");
        // The ASCII head goes straight to the stream; the family, operation, terminal and server
        // go through the Printer, since they are system text.
        context.out.stream() << head;
        context.out << std::string(FamilyName(r.family)) + " " + r.operation.bytes() + "  " + r.pid.bytes() + "  " +
                           r.host.bytes() + ":" + std::to_string(r.port);
        context.out.stream() << "  " << r.totalMs << " ms\n";
    }
}

void Show(const Context& context, const journal::Record& r) {
    context.out.stream() << "exchange " << r.id << ", " << LocalTime(r.timeMs) << ", " << journal::ResultName(r.result)
                         << ", " << r.totalMs << " ms\n";
    // Only a record that came from a set carries a set name; others skip this line.
    if (!r.setName.empty()) {
        context.out.Say("from " + ShownAsUtf8(r.setName.view(), true, false) + ", request " +
                        ShownAsUtf8(r.requestName.view(), true, false) + "\n");
    }
    context.out << "server " + r.host.bytes() + ":" + std::to_string(r.port) + ", PID " + r.pid.bytes() + ", CID " +
                       r.cid.bytes() + "\n" + r.outcome.bytes() + "\n\n";
    // The exact request and response bytes go through the Printer, so --raw decides whether they
    // are converted.
    context.out << r.request;
    context.out.stream() << "\n\n";
    context.out << r.response;
    context.out.stream() << '\n';
}

int Export(const Context& context, journal::Journal& journal, const journal::Filter& filter) {
    if (!context.options.Has(kHar.name) && !context.options.Has(kSet.name)) {
        throw UsageError{"journal export needs --har FILE or --set FILE"};
    }
    const OutputFile har(context.options, kHar), set(context.options, kSet);
    // Written over the journal it reads, an export would destroy it.
    har.NotOneOf(journal.Files(), "the journal or a file beside it");
    set.NotOneOf(journal.Files(), "the journal or a file beside it");
    const std::vector<journal::Record> records =
        journal.Find(filter, 0, WholeNumber(context.options, kLimit, 1, kMost, kMost), true);
    // Both files are written when both options are given.
    if (har) har.Write(journal::HarOf(records));
    if (set) set.Write(journal::SetOf(records));
    context.out.stream() << "exported " << records.size() << (records.size() == 1 ? " exchange" : " exchanges") << '\n';
    return kExitSuccess;
}

// Load runs, newest first: one line each.
void ListLoadRuns(const Context& context, const std::vector<journal::LoadRun>& runs) {
    for (const journal::LoadRun& run : runs) {
        char line[160];
        // p95Us is in microseconds; divided by 1000 it prints as milliseconds, e.g. 12345 gives
        // 12.3 ms.
        std::snprintf(line, sizeof line, "%7lld  %s  %lld requests, %lld failed, %.0f/s, p95 %.1f ms  ",
                      static_cast<long long>(run.id), LocalTime(run.timeMs).c_str(),
                      static_cast<long long>(run.requests), static_cast<long long>(run.failures), run.rate,
                      static_cast<double>(run.p95Us) / 1000.0);
        context.out.stream() << line;
        context.out << run.host + ":" + std::to_string(run.port);
        context.out.stream() << '\n';
    }
    context.out.stream() << runs.size() << (runs.size() == 1 ? " load run\n" : " load runs\n");
}

class JournalCommand final : public Command {
public:
    const char* name() const override { return "journal"; }
    const char* summary() const override { return "list, search, show or prune the exchanges kept in a journal"; }
    const char* usage() const override {
        return "list | search TEXT | show ID | export --har FILE | --set FILE | prune | loads\n"
               "                          [filters] [--journal FILE]";
    }
    const char* description() const override {
        return "The exchanges a journal keeps (send --journal FILE keeps them; by default\n"
               "TestOrvek_journal.db beside the program): list them newest first, search\n"
               "the payloads and the answers for TEXT (Chinese too), show one whole with\n"
               "its exact bytes, export them as HAR 1.2 (the exact bytes; a body that is not\n"
               "UTF-8 in base64) or as a request set that run sends again, or prune all but\n"
               "the newest N or those of the last D days; loads lists the load runs kept\n"
               "(load --journal FILE keeps a run's summary, never its single requests).\n"
               "The filters narrow list, search and export.\n";
    }
    std::vector<const DeclaredOption*> options() const override {
        return {&option::kJournal, &kResult, &kCode, &option::kFamily, &kPid, &kInstallation, &kLimit, &kCount,
                &kHar, &kSet, &kKeep, &kDays, &option::kRaw};
    }
    std::size_t mostArguments() const override { return 2; }
    int Execute(const Context& context) const override {
        const auto& words = context.options.arguments();
        if (words.empty()) throw UsageError{"journal needs list, search, show, export, prune or loads"};
        const std::string& verb = words[0];
        // search and show need exactly one word after the verb and the others none: "journal show
        // 17" passes, "journal list x" and "journal show" are refused.
        const bool takesWord = verb == "search" || verb == "show";
        if (verb != "list" && verb != "prune" && verb != "export" && verb != "loads" && !takesWord) {
            throw UsageError{"journal " + verb + ": list, search, show, export, prune or loads"};
        }
        if (takesWord != (words.size() == 2)) throw UsageError{"journal " + verb + (takesWord ? " needs one word after it" : " takes nothing after it")};
        std::unique_ptr<journal::Journal> journal = OpenJournal(context, true);
        const int status = Answer(context, verb, words, *journal);
        // Damage is checked only after the answer, since SQLite may find it partway through a list
        // or count.
        if (!journal->Damaged()) return status;
        // What was listed or counted may be short: SQLite found the file
        // damaged on the way. Set aside as opening would have.
        journal::OpenNote note;
        // Renew takes the journal over; its note or its error is printed, and either way the exit
        // is 64.
        auto renewed = journal::Journal::Renew(std::move(journal), &note);
        context.err << "testorvek-cli: " << (renewed ? note.text : renewed.error().reason) << '\n';
        return kExitUsage;
    }

private:
    int Answer(const Context& context, const std::string& verb, const std::vector<std::string>& words,
               journal::Journal& journal) const {
        if (verb == "show") {
            // A number only when the whole word was read and strtoll did not overflow: "12x", ""
            // or a too-long number all fall to "no exchange", exit 64.
            char* end = nullptr;
            errno = 0;
            const long long id = std::strtoll(words[1].c_str(), &end, 10);
            const bool number = !words[1].empty() && *end == '\0' && errno == 0;
            const auto record = number ? journal.Get(id) : std::nullopt;
            if (!record) {
                context.err << "testorvek-cli: no exchange " << words[1] << " in the journal\n";
                return kExitUsage;
            }
            Show(context, *record);
            return kExitSuccess;
        }
        if (verb == "prune") {
            // 0 means not given; the ranges start at 1, so "--keep 0" is refused rather than read
            // as keep none.
            const std::int64_t keep = WholeNumber(context.options, kKeep, 1, kMost, 0);
            const std::int64_t days = WholeNumber(context.options, kDays, 1, 1'000'000, 0);
            if (keep == 0 && days == 0) throw UsageError{"journal prune needs --keep N or --days D"};
            // Count with an empty filter counts everything left after the prune.
            context.out.stream() << "pruned " << journal.Prune(keep, static_cast<int>(days), journal::NowMs())
                                 << " exchanges; " << journal.Count({}) << " kept\n";
            return kExitSuccess;
        }
        if (verb == "loads") {
            // loads takes --limit only; the exchange filters do not apply to load runs.
            ListLoadRuns(context, journal.LoadRuns(WholeNumber(context.options, kLimit, 1, kMost, 50)));
            return kExitSuccess;
        }
        journal::Filter filter = FilterOf(context.options);
        if (verb == "export") return Export(context, journal, filter);
        if (verb == "search") {
            filter.text = words[1];
            // What runs left out of the search index goes in first, once.
            while (journal.IndexText(1000) > 0) {
            }
        }
        List(context, journal.Find(filter, 0, WholeNumber(context.options, kLimit, 1, kMost, 50)));
        const bool every = context.options.Has(kCount.name);
        // The count stops at 10001, just enough to tell "more than 10000": 25000 matches give
        // 10001, printed as "more than 10000".
        const std::int64_t count = journal.Count(filter, every ? kMost : kCountedAtMost + 1);
        if (!every && count > kCountedAtMost) {
            context.out.stream() << "more than " << kCountedAtMost << " exchanges (--count counts them all)\n";
        } else {
            context.out.stream() << count << (count == 1 ? " exchange\n" : " exchanges\n");
        }
        return kExitSuccess;
    }
};

}  // namespace

const Command& JournalCommandEntry() {
    static const JournalCommand command;
    return command;
}

}  // namespace orvek::cli
