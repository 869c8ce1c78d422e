// The journal: every exchange kept across restarts, with its exact bytes,
// found again by what it carried and how it ended. One SQLite file, written
// through write-ahead logging, shared safely by two windows and the command
// line. The signing key is never kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "codec/result.h"
#include "results/kept_exchange.h"

struct sqlite3;

namespace orvek::journal {

// An exchange as the journal keeps it: the one record of an exchange.
using Record = KeptExchange;

// Which records a tester wants; an empty field asks nothing.
struct Filter {
    std::string text;              // UTF-8: a piece of the payload or the answer, Chinese included
    std::optional<ExchangeResult> result;
    std::optional<int> code;
    std::optional<ActionKind> family;
    std::string operation;         // code page 936, as listed
    std::string pid;               // code page 936
    std::string installation;      // "host:port"
    std::optional<std::int64_t> fromMs, toMs;  // began at or after / before
    // Kept before the exchange with this id: the next page after it, which
    // new records and pruning do not shift as an offset would be.
    std::optional<std::int64_t> beforeId;
};

// Whether `filter` asks anything of an exchange besides its text (the page,
// `beforeId`, is not a question of what it holds).
bool AsksBeyondText(const Filter& filter);

// A load run, kept whole as its summary: a journal never holds the single
// requests of a load, which would crowd every exchange a tester made out of it.
struct LoadRun {
    std::int64_t id = 0;
    std::int64_t timeMs = 0;       // when it began
    std::string host;              // code page 936
    std::uint32_t port = 0;
    std::string source;            // UTF-8: the set file, or the family's samples
    std::int64_t terminals = 0, requests = 0, failures = 0;
    double seconds = 0, rate = 0;
    std::int64_t p50Us = 0, p95Us = 0, p99Us = 0;
    std::string report;            // UTF-8: the run's JSON report
};

// What opening found, for the user to be told once.
struct OpenNote {
    std::string text;              // UTF-8; empty when all was well
};

class Journal {
public:
    // Opens `path`, making it when it is not there, and brings a journal of
    // an older TestOrvek up to date. A file that is not a journal, is
    // damaged or was written by a newer TestOrvek is moved aside
    // (NAME.damaged-N) and a new one begun, and `note` says so; an error
    // (UTF-8) when no journal can be had there at all.
    static orvek::Result<std::unique_ptr<Journal>> Open(const std::filesystem::path& path, OpenNote* note);
    // A journal in memory, gone with the program: for a session that can
    // have no file. Nothing when even that cannot be had.
    static std::unique_ptr<Journal> InMemory();
    ~Journal();
    Journal(const Journal&) = delete;
    // The journal's file and the two SQLite keeps beside it (its write-ahead
    // log and shared memory); none for a journal in memory.
    std::vector<std::filesystem::path> Files() const;
    Journal& operator=(const Journal&) = delete;
    // Whether SQLite has found the file damaged at any step since it was
    // opened; nothing more is written into it once it has.
    bool Damaged() const;
    // Sets a damaged journal's file aside (NAME.damaged-N, with its log as it
    // was) and begins a new one in its place; `note` says so. When another
    // program has done so already, its new journal is opened.
    static orvek::Result<std::unique_ptr<Journal>> Renew(std::unique_ptr<Journal> damaged, OpenNote* note);

    // Keeps `record`, searchable at once; its id.
    orvek::Result<std::int64_t> Add(const Record& record);
    // Keeps all of `records` in one transaction, which costs little more
    // than one; their ids, or none kept. Their text
    // goes into the search index by IndexText: until then a search reads
    // them row by row.
    orvek::Result<std::vector<std::int64_t>> AddAll(std::span<const Record> records);
    // Puts at most `most` kept exchanges not yet in the search index into
    // it; how many.
    std::int64_t IndexText(std::int64_t most);
    // Newest first, from `offset`, at most `limit`; without request,
    // response and log unless `whole`.
    std::vector<Record> Find(const Filter& filter, std::int64_t offset, std::int64_t limit, bool whole = false);
    // How many match, counted no further than `most`: counting every match
    // of a common word in a large journal costs far more than finding the
    // first screen of them.
    std::int64_t Count(const Filter& filter, std::int64_t most = std::numeric_limits<std::int64_t>::max());
    std::optional<Record> Get(std::int64_t id);
    // Keeps the newest `keep` records and none older than `days` days
    // before `nowMs` (0: no limit of that kind); how many went.
    std::int64_t Prune(std::int64_t keep, int days, std::int64_t nowMs);

    // Folds the write-ahead log back into the file and empties it, so that
    // the file alone holds every exchange (after a full disk, the log can
    // hold what the file could not take); false while it cannot yet.
    bool FoldLog();

    // Keeps a load run's summary; its id.
    orvek::Result<std::int64_t> AddLoadRun(const LoadRun& run);
    // Newest first.
    std::vector<LoadRun> LoadRuns(std::int64_t limit);

    // 2 added load runs, 3 the index of short searches; an older journal is
    // brought up to date when opened.
    static constexpr int kSchemaVersion = 3;

private:
    Journal(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_;
    std::filesystem::path path_;
    std::string file_;  // which file it was when opened (device and inode; empty on Windows)
};

}  // namespace orvek::journal
