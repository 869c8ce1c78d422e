// Opening a journal: made, marked and brought up to date, or set aside
// when it is not one TestOrvek can write into.
#include "journal/journal.h"

#include <sqlite3.h>

#include <fstream>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "codec/codec.h"
#include "codec/owner_only.h"
#include "journal/journal_sql.h"

namespace orvek::journal {
namespace {

constexpr char kSchema[] =
    "CREATE TABLE exchange ("
    " id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, host BLOB NOT NULL, port INTEGER NOT NULL,"
    " family INTEGER NOT NULL, operation BLOB NOT NULL, api INTEGER NOT NULL, pid BLOB NOT NULL, cid BLOB NOT NULL,"
    " code INTEGER, result INTEGER NOT NULL, outcome BLOB NOT NULL, connect_ms INTEGER, send_ms INTEGER,"
    " first_byte_ms INTEGER, body_ms INTEGER, total_ms INTEGER, set_name TEXT NOT NULL, request_name TEXT NOT NULL,"
    // The bytes last, so that a filter reads past them without touching their pages.
    " payload BLOB NOT NULL, request BLOB NOT NULL, response BLOB NOT NULL, log BLOB NOT NULL);"
    "CREATE INDEX exchange_time ON exchange(time_ms);"
    "CREATE INDEX exchange_result ON exchange(result);"
    "CREATE INDEX exchange_code ON exchange(code);"
    "CREATE INDEX exchange_place ON exchange(host, port);"
    "CREATE INDEX exchange_pid ON exchange(pid);"
    // Substrings of any three characters, Chinese as well, found by index.
    "CREATE VIRTUAL TABLE exchange_text USING fts5(text, tokenize = 'trigram');";

// What each version added to the one before it, in order: a journal of an
// older version is brought up to date when opened, its exchanges kept.
constexpr const char* kMigrations[] = {
    kSchema,  // 0 -> 1
    // 1 -> 2: a load run's summary (never its single requests)
    "CREATE TABLE load_run ("
    " id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, host BLOB NOT NULL, port INTEGER NOT NULL,"
    " source TEXT NOT NULL, terminals INTEGER NOT NULL, requests INTEGER NOT NULL, failures INTEGER NOT NULL,"
    " seconds REAL NOT NULL, rate REAL NOT NULL, p50_us INTEGER NOT NULL, p95_us INTEGER NOT NULL,"
    " p99_us INTEGER NOT NULL, report TEXT NOT NULL);"
    // The search index is written behind the records (IndexText); up to
    // which exchange it holds them. A journal of version 1 held all.
    "CREATE TABLE text_index (up_to INTEGER NOT NULL);"
    "INSERT INTO text_index SELECT coalesce(max(id), 0) FROM exchange;",
    // 2 -> 3: searches of one and two characters through an index of their
    // own (every character and pair of neighbours, payload and answer each
    // alone), filled behind the records from the first exchange on.
    // The trigram index takes payload and answer each alone as well (a
    // phrase no longer spans the two), filled again from the first exchange.
    "CREATE VIRTUAL TABLE exchange_pairs USING fts5(payload, answer, tokenize = 'orvek_pairs', detail = none);"
    "ALTER TABLE text_index ADD COLUMN pairs_up_to INTEGER NOT NULL DEFAULT 0;"
    "DROP TABLE exchange_text;"
    "CREATE VIRTUAL TABLE exchange_text USING fts5(payload, answer, tokenize = 'trigram');"
    "UPDATE text_index SET up_to = 0;",
};
static_assert(std::size(kMigrations) == Journal::kSchemaVersion);

enum class State { kOurs, kOlder, kEmpty, kForeign, kNewer, kDamaged, kUnreadable, kReadOnly };

struct Inspection {
    State state = State::kDamaged;
    std::int64_t version = 0;
    bool marked = false;  // the header carries the journal's mark
};

// Only what SQLite finds wrong inside the file makes it damaged: a file
// another program holds locked, or one that cannot be read, is left alone.
State Failed(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? State::kDamaged : State::kUnreadable;
}

// The mark a TestOrvek journal carries in its header ("ORVK"), so that
// another program's database is never taken for one.
constexpr std::int64_t kApplicationId = 0x4F52564B;

// Whether the journal's own tables are there with their columns: a journal
// of a release that did not mark its header yet has them, another program's
// database with a table of the same name has not.
bool HasJournalTables(sqlite3* db) {
    return static_cast<bool>(Statement(db, std::string("SELECT ") + kColumns + ", request, response, log FROM exchange LIMIT 0")) &&
           static_cast<bool>(Statement(db, "SELECT rowid FROM exchange_text LIMIT 0"));
}

Inspection Inspect(sqlite3* db) {
    Statement version(db, "PRAGMA user_version");
    if (!version || version.Step() != SQLITE_ROW) return {Failed(db), 0};
    const std::int64_t number = version.Int(0);
    Statement application(db, "PRAGMA application_id");
    if (!application || application.Step() != SQLITE_ROW) return {Failed(db), number};
    const std::int64_t mark = application.Int(0);
    if (mark != 0 && mark != kApplicationId) return {State::kForeign, number};
    // No release wrote a version below 0: a header that says so is damaged.
    if (number < 0) return {State::kDamaged, number};
    if (number > Journal::kSchemaVersion) return {State::kNewer, number};
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (!tables || tables.Step() != SQLITE_ROW) return {Failed(db), number};
    const bool any = tables.Int(0) > 0;
    if (number == 0) return {any ? State::kForeign : State::kEmpty, 0};
    if (!any) return {State::kDamaged, number};
    if (mark == 0 && !HasJournalTables(db)) return {State::kForeign, number};
    return {number == Journal::kSchemaVersion ? State::kOurs : State::kOlder, number, mark == kApplicationId};
}

// SQLite's quick check of the whole file, for a journal of at most
// kCheckedAtOpening bytes: damage anywhere in it is found before anything
// is written into it. SQLite walks the file in one step that no handler
// interrupts, so a larger journal (a million exchanges are some 3 GB) is not
// read through at every start: SQLite finds its damage as it is used.
inline constexpr std::uintmax_t kCheckedAtOpening = 64u << 20;

bool FoundDamaged(sqlite3* db) {
    Statement check(db, "PRAGMA quick_check(1)");
    const int step = check ? check.Step() : sqlite3_errcode(db);
    if (step == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        return text == nullptr || std::string_view(text) != "ok";
    }
    return Failed(db) == State::kDamaged;
}

// Brings an empty or older journal up to this version in one transaction,
// looking again once it holds the lock: another window may have done it.
bool Migrate(sqlite3* db) {
    if (!ExecuteWaiting(db, "BEGIN IMMEDIATE")) return false;
    const Inspection now = Inspect(db);
    bool done = now.state == State::kOurs;
    if (now.state == State::kEmpty || now.state == State::kOlder) {
        done = true;
        for (std::int64_t step = now.version; done && step < Journal::kSchemaVersion; ++step) {
            done = Execute(db, kMigrations[step]);
        }
        const std::string version = "PRAGMA user_version = " + std::to_string(Journal::kSchemaVersion) +
                                    "; PRAGMA application_id = " + std::to_string(kApplicationId);
        done = done && Execute(db, version.c_str());
    }
    if (done && Execute(db, "COMMIT")) return true;
    Execute(db, "ROLLBACK");
    return false;
}

orvek::Result<sqlite3*> OpenFile(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(PathUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        Error failed{Message(db)};
        sqlite3_close(db);
        return failed;
    }
    // A new connection has met no damage yet, whatever a closed one at the
    // same address met.
    ForgetConnection(db);
    // Another window may be writing: wait for it rather than fail.
    sqlite3_busy_timeout(db, 5000);
    RegisterSearchFunctions(db);
    return db;
}

// Moves the file (and what write-ahead logging keeps beside it) to the first
// free NAME.SUFFIX-N; the name it got, or empty.
std::filesystem::path MoveAside(const std::filesystem::path& path, const char* suffix) {
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path aside = path;
        aside += std::string(".") + suffix + "-" + std::to_string(n);
        std::error_code exists;
        if (std::filesystem::exists(aside, exists)) continue;
        std::error_code moved;
        std::filesystem::rename(path, aside, moved);
        if (moved) return {};
        for (const char* extra : {"-wal", "-shm"}) {
            std::filesystem::path from = path, to = aside;
            from += extra;
            to += extra;
            std::error_code ignored;
            if (std::filesystem::exists(from, ignored)) std::filesystem::rename(from, to, ignored);
        }
        return aside;
    }
    return {};
}

// What a file set aside at `path` is called (NAME.SUFFIX-N) and what is
// said of it.
const char* AsideSuffix(State state) {
    return state == State::kNewer ? "newer" : state == State::kForeign ? "foreign" : "damaged";
}

std::string SetAsideNote(const std::filesystem::path& path, State state, const std::filesystem::path& aside) {
    return PathUtf8(path) +
           (state == State::kNewer     ? " was written by a newer TestOrvek"
            : state == State::kForeign ? " is not a TestOrvek journal"
                                       : " is damaged") +
           "; it is kept as " + PathUtf8(aside) + " and a new journal begun";
}

// Which file is at `path`: on Windows, where no program renames a file
// another holds open, nothing is needed.
std::string FileIdentity(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return {};
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "none";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
#endif
}

// SQLite opens a file whose header asks for a newer writer (byte 18) read
// only, and says no more: in a journal, which TestOrvek alone wrote, that is
// a damaged header, not a file the user protected.
bool HeaderDamaged(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char header[20] = {};
    if (!file.read(header, sizeof header)) return false;
    const auto version = [&](int at) { return header[at] == 1 || header[at] == 2; };
    return std::string_view(header, 16) == std::string_view("SQLite format 3\0", 16) && !(version(18) && version(19));
}

// What is at `path`, opened as `db`: a journal to use, one to bring up to
// date, or a file to leave or set aside.
Inspection Examine(sqlite3* db, const std::filesystem::path& path) {
    // A file set aside keeps its log as it is: closing does not fold it in.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Inspection inspected = Inspect(db);
    const bool ours = inspected.state == State::kOurs || inspected.state == State::kOlder;
    std::error_code status;
    if (ours && std::filesystem::file_size(path, status) <= kCheckedAtOpening && FoundDamaged(db)) {
        inspected.state = State::kDamaged;
    }
    if (inspected.state != State::kDamaged && inspected.state != State::kUnreadable && sqlite3_db_readonly(db, "main") == 1) {
        inspected.state = HeaderDamaged(path) ? State::kDamaged : State::kReadOnly;
    }
    return inspected;
}

// Makes `db`, found to be a journal, an empty file or an older journal, one
// this TestOrvek writes into; closes it when it cannot.
orvek::Done Ready(sqlite3* db, const std::filesystem::path& path, const Inspection& inspected) {
    // An exchange's row is a few kilobytes: in pages of 16 KiB it takes
    // about 40 % less room than in the default 4 KiB, where most rows spill
    // into pages of their own. Only a new file takes it, before anything is
    // written.
    if (inspected.state == State::kEmpty) Execute(db, "PRAGMA page_size = 16384");
    // A journal of a release that did not mark its header yet is marked now.
    const std::string mark = "PRAGMA application_id = " + std::to_string(kApplicationId);
    if (!ExecuteWaiting(db, "PRAGMA journal_mode = WAL") || !Execute(db, "PRAGMA synchronous = NORMAL") ||
        (inspected.state != State::kOurs && !Migrate(db)) ||
        (inspected.state == State::kOurs && !inspected.marked && !Execute(db, mark.c_str()))) {
        Error failed{PathUtf8(path) + ": " + Message(db)};
        sqlite3_close(db);
        return failed;
    }
    // In use, the log is folded into the file as SQLite does it, and when
    // the last program closes the journal.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return {};
}

}  // namespace

orvek::Result<std::unique_ptr<Journal>> Journal::Open(const std::filesystem::path& path, OpenNote* note) {
    std::error_code status;
    // A link would keep customers' data wherever it points, and setting a
    // damaged journal aside would move the link, not the file: refused.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, status))) {
        return Error{PathUtf8(path) + " is a symbolic link; a journal is kept only in a file of its own"};
    }
    const auto kind = std::filesystem::status(path, status).type();
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular) {
        return Error{PathUtf8(path) + " is not a regular file"};
    }
    std::string said;
    bool logTried = false, setAside = false;
    for (;;) {
        // Customers' names and parcels: the owner's alone. SQLite gives its
        // write-ahead log and shared memory the file's own permissions.
        CreateOwnerOnly(path);
        const auto file = OpenFile(path);
        if (const Error* error = file.failed()) return Error{PathUtf8(path) + ": " + error->reason};
        sqlite3* db = *file;
        const Inspection inspected = Examine(db, path);
        const State state = inspected.state;
        if (state == State::kUnreadable) {
            const std::string error = Message(db);
            sqlite3_close(db);
            return Error{PathUtf8(path) +
                         (error.find("lock") != std::string::npos ? " is in use by another program: " : " cannot be read: ") +
                         error};
        }
        if (state == State::kReadOnly) {
            sqlite3_close(db);
            return Error{PathUtf8(path) + " is read-only"};
        }
        if (state == State::kOurs || state == State::kOlder || state == State::kEmpty) {
            if (const auto ready = Ready(db, path, inspected); !ready) return ready.error();
            if (note != nullptr) note->text = said;
            std::unique_ptr<Journal> journal(new Journal(db, path));
            journal->file_ = FileIdentity(path);
            return journal;
        }
        sqlite3_close(db);  // without folding its log into it: both are kept as they are
        std::filesystem::path log = path;
        log += "-wal";
        if (state == State::kDamaged && !logTried && std::filesystem::file_size(log, status) > 0 && !status) {
            // A log left beside a restored or copied file may be another
            // journal's: SQLite cannot tell and reads it into the file. Tried
            // once without it; the log is kept.
            logTried = true;
            const std::filesystem::path logAside = MoveAside(log, "foreign");
            if (logAside.empty()) return Error{PathUtf8(log) + " cannot be moved aside"};
            std::filesystem::path shared = path;
            std::filesystem::remove(shared += "-shm", status);  // SQLite's index of that log, nothing more
            said = "the write-ahead log beside " + PathUtf8(path) + " does not belong to it; it is kept as " +
                   PathUtf8(logAside);
            continue;
        }
        if (setAside) break;
        setAside = true;
        const std::filesystem::path aside = MoveAside(path, AsideSuffix(state));
        if (aside.empty()) return Error{PathUtf8(path) + " cannot be read as a journal, nor moved aside"};
        if (!said.empty()) said += "; ";
        said += SetAsideNote(path, state, aside);
    }
    return Error{PathUtf8(path) + " cannot be opened as a journal"};
}

bool Journal::Damaged() const { return FoundDamageOn(db_); }

orvek::Result<std::unique_ptr<Journal>> Journal::Renew(std::unique_ptr<Journal> damaged, OpenNote* note) {
    const std::filesystem::path path = damaged->path_;
    if (path.empty()) return Error{"a journal in memory cannot be set aside"};
    const bool same = FileIdentity(path) == damaged->file_;
    // Set aside as it is: its log is not folded into it on closing.
    sqlite3_db_config(damaged->db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    damaged.reset();
    if (!same) return Open(path, note);  // another program set it aside and began anew
    const std::filesystem::path aside = MoveAside(path, AsideSuffix(State::kDamaged));
    if (aside.empty()) return Error{PathUtf8(path) + " is damaged and cannot be moved aside"};
    auto renewed = Open(path, note);
    if (renewed && note != nullptr) note->text = SetAsideNote(path, State::kDamaged, aside);
    return renewed;
}

std::unique_ptr<Journal> Journal::InMemory() {
    const auto file = OpenFile(":memory:");
    if (!file) return nullptr;
    sqlite3* db = *file;
    if (!Migrate(db)) {
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<Journal>(new Journal(db, {}));
}

Journal::~Journal() {
    ForgetConnection(db_);
    sqlite3_close(db_);
}

std::vector<std::filesystem::path> Journal::Files() const {
    if (path_.empty()) return {};
    std::vector<std::filesystem::path> files{path_};
    for (const char* extra : {"-wal", "-shm"}) files.push_back(std::filesystem::path(path_) += extra);
    return files;
}
}  // namespace orvek::journal
