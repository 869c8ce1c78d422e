// testorvek-cli journal: the exchanges kept in a journal, listed, searched,
// shown whole and pruned, by the same filters as the window's history.
#include <cstdio>
#include <ctime>

#include "codec.h"
#include "exit_status.h"
#include "form_layers.h"
#include "form_options.h"
#include "har.h"
#include "report_text.h"
#include "journal_command.h"
#include "journal_record.h"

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

std::int64_t Number(const ParsedOptions& options, const DeclaredOption& option, std::int64_t low, std::int64_t fallback) {
    const auto text = options.Value(option.name);
    if (!text) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || value < low) {
        throw UsageError{std::string(option.name) + " takes a whole number from " + std::to_string(low)};
    }
    return value;
}

journal::Filter FilterOf(const ParsedOptions& options) {
    journal::Filter filter;
    if (const auto result = options.Value(kResult.name)) {
        if (*result == "success") filter.result = journal::Result::kSuccess;
        else if (*result == "failure") filter.result = journal::Result::kFailure;
        else if (*result == "no-answer") filter.result = journal::Result::kNoAnswer;
        else throw UsageError{"--result is success, failure or no-answer"};
    }
    if (options.Has(kCode.name)) filter.code = static_cast<int>(Number(options, kCode, -1'000'000'000, 0));
    if (options.Has(option::kFamily.name)) {
        const auto family = ParseFamilyName(*options.Value(option::kFamily.name));
        if (!family) throw UsageError{"--family is general, scan or bag"};
        filter.family = *family;
    }
    if (const auto pid = options.Value(kPid.name)) filter.pid = Utf8ToGbkText(*pid);
    if (const auto place = options.Value(kInstallation.name)) filter.installation = Utf8ToGbkText(*place);
    return filter;
}

std::string LocalTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// One line a record, within 80 columns: id, time, code, family and
// operation, terminal, milliseconds, server.
void List(const Context& context, const std::vector<journal::Record>& records) {
    for (const journal::Record& r : records) {
        char head[96];
        std::snprintf(head, sizeof head, "%7lld  %s  %4s  ", static_cast<long long>(r.id), LocalTime(r.timeMs).c_str(),
                      r.code ? std::to_string(*r.code).c_str() : "-");
        context.out.stream() << head;
        context.out << std::string(r.family >= 0 && r.family < kFamilyCount ? kFamilyNames[r.family] : "?") + " " +
                           r.operation + "  " + r.pid + "  " + r.host + ":" + std::to_string(r.port);
        context.out.stream() << "  " << r.totalMs << " ms\n";
    }
}

void Show(const Context& context, const journal::Record& r) {
    context.out.stream() << "exchange " << r.id << ", " << LocalTime(r.timeMs) << ", " << journal::ResultName(r.result)
                         << ", " << r.totalMs << " ms\n";
    if (!r.setName.empty()) context.out.Say("from " + r.setName + ", request " + r.requestName + "\n");
    context.out << "server " + r.host + ":" + std::to_string(r.port) + ", PID " + r.pid + ", CID " + r.cid + "\n" +
                       r.outcome + "\n\n";
    context.out << r.request;
    context.out.stream() << "\n\n";
    context.out << r.response;
    context.out.stream() << '\n';
}

int Export(const Context& context, journal::Journal& journal, const journal::Filter& filter) {
    const auto har = context.options.Value(kHar.name);
    if (!har) throw UsageError{"journal export needs --har FILE"};
    const std::vector<journal::Record> records =
        journal.Find(filter, 0, Number(context.options, kLimit, 1, journal.Count(filter)), true);
    if (!WriteTextFile(*har, journal::HarOf(records))) throw UsageError{"cannot write " + *har};
    context.out.stream() << "exported " << records.size() << (records.size() == 1 ? " exchange" : " exchanges") << '\n';
    return kExitSuccess;
}

class JournalCommand final : public Command {
public:
    const char* name() const override { return "journal"; }
    const char* summary() const override { return "list, search, show or prune the exchanges kept in a journal"; }
    const char* usage() const override {
        return "list | search TEXT | show ID | export --har FILE | prune [filters] [--journal FILE]";
    }
    const char* description() const override {
        return "The exchanges a journal keeps (send --journal FILE keeps them; by default\n"
               "TestOrvek_journal.db beside the program): list them newest first, search\n"
               "the payloads and the answers for TEXT (Chinese too), show one whole with\n"
               "its exact bytes, export them as HAR 1.2 (the exact bytes; a body that is not\n"
               "UTF-8 in base64), or prune all but the newest N or those of the last D days.\n"
               "The filters narrow list, search and export.\n";
    }
    std::vector<const DeclaredOption*> options() const override {
        return {&option::kJournal, &kResult, &kCode, &option::kFamily, &kPid, &kInstallation, &kLimit,
                &kHar, &kKeep, &kDays, &option::kRaw};
    }
    std::size_t mostArguments() const override { return 2; }
    int Execute(const Context& context) const override {
        const auto& words = context.options.arguments();
        if (words.empty()) throw UsageError{"journal needs list, search, show, export or prune"};
        const std::string& verb = words[0];
        const bool takesWord = verb == "search" || verb == "show";
        if (verb != "list" && verb != "prune" && verb != "export" && !takesWord) {
            throw UsageError{"journal " + verb + ": list, search, show, export or prune"};
        }
        if (takesWord != (words.size() == 2)) throw UsageError{"journal " + verb + (takesWord ? " needs one word after it" : " takes nothing after it")};
        std::unique_ptr<journal::Journal> journal = OpenJournal(context, true);
        if (verb == "show") {
            char* end = nullptr;
            const long long id = std::strtoll(words[1].c_str(), &end, 10);
            const auto record = *end == '\0' ? journal->Get(id) : std::nullopt;
            if (!record) {
                context.err << "testorvek-cli: no exchange " << words[1] << " in the journal\n";
                return kExitUsage;
            }
            Show(context, *record);
            return kExitSuccess;
        }
        if (verb == "prune") {
            const std::int64_t keep = Number(context.options, kKeep, 1, 0);
            const std::int64_t days = Number(context.options, kDays, 1, 0);
            if (keep == 0 && days == 0) throw UsageError{"journal prune needs --keep N or --days D"};
            context.out.stream() << "pruned " << journal->Prune(keep, static_cast<int>(days), journal::NowMs())
                                 << " exchanges; " << journal->Count({}) << " kept\n";
            return kExitSuccess;
        }
        journal::Filter filter = FilterOf(context.options);
        if (verb == "export") return Export(context, *journal, filter);
        if (verb == "search") filter.text = words[1];
        List(context, journal->Find(filter, 0, Number(context.options, kLimit, 1, 50)));
        const std::int64_t count = journal->Count(filter);
        context.out.stream() << count << (count == 1 ? " exchange\n" : " exchanges\n");
        return kExitSuccess;
    }
};

}  // namespace

const Command& JournalCommandEntry() {
    static const JournalCommand command;
    return command;
}

}  // namespace orvek::cli
