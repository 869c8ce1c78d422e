#include "journal/journal.h"

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <thread>
#include <system_error>

#include "codec/codec.h"
#include "codec/owner_only.h"
#include "journal/pair_tokenizer.h"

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

constexpr char kColumns[] =
    "id, time_ms, host, port, family, operation, api, pid, cid, code, result, outcome, connect_ms, send_ms,"
    " first_byte_ms, body_ms, total_ms, set_name, request_name, payload";

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    int Step() { return sqlite3_step(statement_); }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void Bind(int index, std::string_view bytes) {
        sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    void BindText(int index, std::string_view utf8) {
        sqlite3_bind_text64(statement_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void BindNull(int index) { sqlite3_bind_null(statement_, index); }
    std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
    bool Null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string Bytes(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

bool Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The same for a step that SQLite answers "busy" without waiting (turning
// on write-ahead logging while another program creates the same journal):
// tried again for up to five seconds.
bool ExecuteWaiting(sqlite3* db, const char* sql) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) return true;
        if ((result & 0xff) != SQLITE_BUSY && (result & 0xff) != SQLITE_LOCKED) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Message(sqlite3* db) { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }

// The answer's body, where a search looks in an answer.
std::string_view AnswerBody(std::string_view response) {
    const std::size_t headerEnd = response.find("\r\n\r\n");
    return headerEnd == std::string_view::npos ? response : response.substr(headerEnd + 4);
}

// What the indexes hold of an exchange: its payload and its answer's body,
// each as text of its own.
std::string PayloadText(std::string_view payload) { return GbkToUtf8Text(payload); }
std::string AnswerText(std::string_view response) { return GbkToUtf8Text(AnswerBody(response)); }

// exchange_payload_text(payload) and exchange_answer_text(response) in
// SQL: the same for exchanges the indexes do not hold yet, folded as the
// indexes fold it so that a search finds the same before and after.
template <std::string (*Text)(std::string_view)>
void FoldedTextFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* data = static_cast<const char*>(sqlite3_value_blob(values[0]));
    const std::string_view bytes =
        data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    const std::string text = FoldedForSearch(Text(bytes));
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A LIKE pattern that finds `text` anywhere, its own % and _ taken literally.
std::string Anywhere(std::string_view text) {
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// A phrase of the full-text query language: the text as it is, its quotes doubled.
std::string Phrase(std::string_view text) {
    std::string phrase = "\"";
    for (const char c : text) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + "\"";
}

std::size_t Utf8Characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

enum class State { kOurs, kOlder, kEmpty, kForeign, kNewer, kDamaged, kUnreadable };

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
    // Another window may be writing: wait for it rather than fail.
    sqlite3_busy_timeout(db, 5000);
    RegisterPairTokenizer(db);
    sqlite3_create_function_v2(db, "exchange_payload_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               FoldedTextFunction<PayloadText>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "exchange_answer_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               FoldedTextFunction<AnswerText>, nullptr, nullptr, nullptr);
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

Record ReadRecord(const Statement& row, bool whole) {
    Record record;
    record.id = row.Int(0);
    record.timeMs = row.Int(1);
    record.host = GbkText(row.Bytes(2));
    record.port = static_cast<std::uint32_t>(row.Int(3));
    record.family = static_cast<ActionKind>(row.Int(4));
    record.operation = GbkText(row.Bytes(5));
    record.apiType = static_cast<ApiType>(row.Int(6));
    record.pid = GbkText(row.Bytes(7));
    record.cid = GbkText(row.Bytes(8));
    if (!row.Null(9)) record.code = static_cast<int>(row.Int(9));
    record.result = static_cast<ExchangeResult>(row.Int(10));
    record.outcome = GbkText(row.Bytes(11));
    long long* times[] = {&record.connectMs, &record.sendMs, &record.firstByteMs, &record.bodyMs, &record.totalMs};
    for (int i = 0; i < 5; ++i) *times[i] = row.Null(12 + i) ? -1 : row.Int(12 + i);
    record.setName = Utf8Text(row.Bytes(17));
    record.requestName = Utf8Text(row.Bytes(18));
    record.payload = GbkText(row.Bytes(19));
    if (whole) {
        record.request = row.Bytes(20);
        record.response = row.Bytes(21);
        record.log = GbkText(row.Bytes(22));
    }
    return record;
}

// The WHERE clause of `filter` and its values, in order.
struct Where {
    std::string sql = " WHERE 1";
    // Bytes as the columns hold them (code page 936), or UTF-8 text for the search.
    struct Text {
        std::string utf8;
    };
    std::vector<std::variant<std::int64_t, std::string, Text>> values;
};

Where WhereOf(const Filter& filter) {
    Where where;
    const auto add = [&where](std::string_view clause, std::variant<std::int64_t, std::string, Where::Text> value) {
        where.sql += clause;
        where.values.push_back(std::move(value));
    };
    if (!filter.text.empty()) {
        // Three characters or more are found through the trigram index (a
        // quoted phrase), one or two through the index of characters and
        // pairs. Exchanges not yet in the index are read row by row. One list
        // of ids, so that the rows are found by it rather than read through
        // in search of it.
        const bool phrase = Utf8Characters(filter.text) >= 3;
        const std::string index = phrase ? "exchange_text" : "exchange_pairs";
        add(" AND id IN (SELECT rowid FROM " + index + " WHERE " + index + " MATCH ?", Where::Text{Phrase(filter.text)});
        const std::string pattern = Anywhere(FoldedForSearch(filter.text));
        add(std::string(" UNION ALL SELECT id FROM exchange WHERE id > (SELECT ") + (phrase ? "up_to" : "pairs_up_to") +
                " FROM text_index) AND (exchange_payload_text(payload) LIKE ? ESCAPE '\\'",
            Where::Text{pattern});
        add(" OR exchange_answer_text(response) LIKE ? ESCAPE '\\'))", Where::Text{pattern});
    }
    if (filter.result) add(" AND result = ?", static_cast<std::int64_t>(*filter.result));
    if (filter.code) add(" AND code = ?", static_cast<std::int64_t>(*filter.code));
    if (filter.family) add(" AND family = ?", static_cast<std::int64_t>(ToInt(*filter.family)));
    if (!filter.operation.empty()) add(" AND operation = ?", filter.operation);
    if (!filter.pid.empty()) add(" AND pid = ?", filter.pid);
    if (!filter.installation.empty()) {
        const std::size_t colon = filter.installation.rfind(':');
        const std::string host = filter.installation.substr(0, colon);
        add(" AND host = ?", host);
        if (colon != std::string::npos) {
            add(" AND port = ?", static_cast<std::int64_t>(std::atoll(filter.installation.c_str() + colon + 1)));
        }
    }
    if (filter.fromMs) add(" AND time_ms >= ?", *filter.fromMs);
    if (filter.toMs) add(" AND time_ms < ?", *filter.toMs);
    if (filter.beforeId) add(" AND id < ?", *filter.beforeId);
    return where;
}

void BindWhere(Statement& statement, const Where& where) {
    for (std::size_t i = 0; i < where.values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<std::int64_t>(&where.values[i])) {
            statement.Bind(index, *number);
        } else if (const auto* text = std::get_if<Where::Text>(&where.values[i])) {
            statement.BindText(index, text->utf8);
        } else {
            statement.Bind(index, std::get<std::string>(where.values[i]));
        }
    }
}

// Puts at most `most` exchanges beyond `mark` (up_to for the trigram index,
// pairs_up_to for the index of short searches) into `index` and moves the
// mark; how many, or -1 when it could not.
std::int64_t IndexBeyond(sqlite3* db, const char* index, const char* mark, std::int64_t most) {
    Statement rows(db, std::string("SELECT id, payload, response FROM exchange WHERE id > (SELECT ") + mark +
                           " FROM text_index) ORDER BY id LIMIT ?");
    Statement insert(db, std::string("INSERT INTO ") + index + " (rowid, payload, answer) VALUES (?, ?, ?)");
    if (!rows || !insert) return -1;
    rows.Bind(1, most);
    std::int64_t indexed = 0, last = 0;
    while (rows.Step() == SQLITE_ROW) {
        last = rows.Int(0);
        sqlite3_reset(insert.get());
        insert.Bind(1, last);
        insert.BindText(2, PayloadText(rows.Bytes(1)));
        insert.BindText(3, AnswerText(rows.Bytes(2)));
        if (insert.Step() != SQLITE_DONE) return -1;
        ++indexed;
    }
    if (indexed == 0) return 0;
    Statement moved(db, std::string("UPDATE text_index SET ") + mark + " = ?");
    if (!moved) return -1;
    moved.Bind(1, last);
    return moved.Step() == SQLITE_DONE ? indexed : -1;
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
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Customers' names and parcels: the owner's alone. SQLite gives its
        // write-ahead log and shared memory the file's own permissions.
        CreateOwnerOnly(path);
        const auto file = OpenFile(path);
        if (const Error* error = file.failed()) return Error{PathUtf8(path) + ": " + error->reason};
        sqlite3* db = *file;
        Inspection inspected = Inspect(db);
        if ((inspected.state == State::kOurs || inspected.state == State::kOlder) &&
            std::filesystem::file_size(path, status) <= kCheckedAtOpening && FoundDamaged(db)) {
            inspected.state = State::kDamaged;
        }
        const State state = inspected.state;
        if (state == State::kUnreadable) {
            const std::string error = Message(db);
            sqlite3_close(db);
            return Error{PathUtf8(path) +
                         (error.find("lock") != std::string::npos ? " is in use by another program: " : " cannot be read: ") +
                         error};
        }
        if (sqlite3_db_readonly(db, "main") == 1) {
            sqlite3_close(db);
            return Error{PathUtf8(path) + " is read-only"};
        }
        if (state == State::kOurs || state == State::kOlder || state == State::kEmpty) {
            // An exchange's row is a few kilobytes: in pages of 16 KiB it
            // takes about 40 % less room than in the default 4 KiB, where
            // most rows spill into pages of their own. Only a new file
            // takes it, before anything is written.
            if (state == State::kEmpty) Execute(db, "PRAGMA page_size = 16384");
            // A journal of a release that did not mark its header yet is marked now.
            const std::string mark = "PRAGMA application_id = " + std::to_string(kApplicationId);
            if (!ExecuteWaiting(db, "PRAGMA journal_mode = WAL") || !Execute(db, "PRAGMA synchronous = NORMAL") ||
                (state != State::kOurs && !Migrate(db)) ||
                (state == State::kOurs && !inspected.marked && !Execute(db, mark.c_str()))) {
                Error failed{PathUtf8(path) + ": " + Message(db)};
                sqlite3_close(db);
                return failed;
            }
            return std::unique_ptr<Journal>(new Journal(db, path));
        }
        sqlite3_close(db);
        if (attempt > 0) break;
        const char* why = state == State::kNewer     ? "newer"
                          : state == State::kForeign ? "foreign"
                                                     : "damaged";
        const std::filesystem::path aside = MoveAside(path, why);
        if (aside.empty()) return Error{PathUtf8(path) + " cannot be read as a journal, nor moved aside"};
        if (note != nullptr) {
            note->text = PathUtf8(path) +
                         (state == State::kNewer     ? " was written by a newer TestOrvek"
                          : state == State::kForeign ? " is not a TestOrvek journal"
                                                     : " is damaged") +
                         "; it is kept as " + PathUtf8(aside) + " and a new journal begun";
        }
    }
    return Error{PathUtf8(path) + " cannot be opened as a journal"};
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

Journal::~Journal() { sqlite3_close(db_); }

std::vector<std::filesystem::path> Journal::Files() const {
    if (path_.empty()) return {};
    std::vector<std::filesystem::path> files{path_};
    for (const char* extra : {"-wal", "-shm"}) files.push_back(std::filesystem::path(path_) += extra);
    return files;
}

orvek::Result<std::int64_t> Journal::Add(const Record& record) {
    auto ids = AddAll(std::span(&record, 1));
    if (const Error* error = ids.failed()) return *error;
    IndexText(std::numeric_limits<std::int64_t>::max());
    return ids->front();
}

orvek::Result<std::vector<std::int64_t>> Journal::AddAll(std::span<const Record> records) {
    Statement insert(db_,
                     "INSERT INTO exchange (time_ms, host, port, family, operation, api, pid, cid, code, result, outcome,"
                     " connect_ms, send_ms, first_byte_ms, body_ms, total_ms, set_name, request_name, payload, request,"
                     " response, log) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert || !Execute(db_, "BEGIN IMMEDIATE")) return Error{Message(db_)};
    std::vector<std::int64_t> ids;
    for (const Record& record : records) {
        sqlite3_reset(insert.get());
        insert.Bind(1, record.timeMs);
        insert.Bind(2, record.host.view());
        insert.Bind(3, static_cast<std::int64_t>(record.port));
        insert.Bind(4, static_cast<std::int64_t>(ToInt(record.family)));
        insert.Bind(5, record.operation.view());
        insert.Bind(6, static_cast<std::int64_t>(ToInt(record.apiType)));
        insert.Bind(7, record.pid.view());
        insert.Bind(8, record.cid.view());
        if (record.code) insert.Bind(9, static_cast<std::int64_t>(*record.code)); else insert.BindNull(9);
        insert.Bind(10, static_cast<std::int64_t>(record.result));
        insert.Bind(11, record.outcome.view());
        const long long times[] = {record.connectMs, record.sendMs, record.firstByteMs, record.bodyMs, record.totalMs};
        for (int i = 0; i < 5; ++i) {
            if (times[i] < 0) insert.BindNull(12 + i); else insert.Bind(12 + i, static_cast<std::int64_t>(times[i]));
        }
        insert.BindText(17, record.setName.view());
        insert.BindText(18, record.requestName.view());
        insert.Bind(19, record.payload.view());
        insert.Bind(20, std::string_view(record.request));
        insert.Bind(21, std::string_view(record.response));
        insert.Bind(22, record.log.view());
        if (insert.Step() != SQLITE_DONE) {
            Error failed{Message(db_)};
            Execute(db_, "ROLLBACK");
            return failed;
        }
        ids.push_back(sqlite3_last_insert_rowid(db_));
    }
    if (!Execute(db_, "COMMIT")) {
        Error failed{Message(db_)};
        Execute(db_, "ROLLBACK");
        return failed;
    }
    return ids;
}

std::int64_t Journal::IndexText(std::int64_t most) {
    if (!Execute(db_, "BEGIN IMMEDIATE")) return 0;
    const std::int64_t phrases = IndexBeyond(db_, "exchange_text", "up_to", most);
    const std::int64_t pairs = IndexBeyond(db_, "exchange_pairs", "pairs_up_to", most);
    if (phrases < 0 || pairs < 0 || (phrases == 0 && pairs == 0) || !Execute(db_, "COMMIT")) {
        Execute(db_, "ROLLBACK");
        return 0;
    }
    return std::max(phrases, pairs);
}

std::vector<Record> Journal::Find(const Filter& filter, std::int64_t offset, std::int64_t limit, bool whole) {
    const Where where = WhereOf(filter);
    Statement select(db_, std::string("SELECT ") + kColumns + (whole ? ", request, response, log" : "") +
                              " FROM exchange" + where.sql + " ORDER BY id DESC LIMIT ? OFFSET ?");
    std::vector<Record> records;
    if (!select) return records;
    BindWhere(select, where);
    const int next = static_cast<int>(where.values.size()) + 1;
    select.Bind(next, limit);
    select.Bind(next + 1, offset);
    while (select.Step() == SQLITE_ROW) records.push_back(ReadRecord(select, whole));
    return records;
}

std::int64_t Journal::Count(const Filter& filter) {
    const Where where = WhereOf(filter);
    Statement count(db_, "SELECT count(*) FROM exchange" + where.sql);
    if (!count) return 0;
    BindWhere(count, where);
    return count.Step() == SQLITE_ROW ? count.Int(0) : 0;
}

std::optional<Record> Journal::Get(std::int64_t id) {
    Statement select(db_, std::string("SELECT ") + kColumns + ", request, response, log FROM exchange WHERE id = ?");
    if (!select) return std::nullopt;
    select.Bind(1, id);
    if (select.Step() != SQLITE_ROW) return std::nullopt;
    return ReadRecord(select, true);
}

std::int64_t Journal::Prune(std::int64_t keep, int days, std::int64_t nowMs) {
    std::string condition;
    // Nothing beyond the count when the ids themselves span no more: found
    // in two steps down the index, where counting reads all of it.
    Statement span(db_, "SELECT coalesce(max(id) - min(id) + 1, 0) FROM exchange");
    if (keep > 0 && span && span.Step() == SQLITE_ROW && span.Int(0) <= keep) keep = 0;
    if (keep > 0) condition = "id <= (SELECT id FROM exchange ORDER BY id DESC LIMIT 1 OFFSET " + std::to_string(keep) + ")";
    if (days > 0) {
        if (!condition.empty()) condition += " OR ";
        condition += "time_ms < " + std::to_string(nowMs - static_cast<std::int64_t>(days) * 86400000);
    }
    if (condition.empty() || !Execute(db_, "BEGIN IMMEDIATE")) return 0;
    const std::string text = "DELETE FROM exchange_text WHERE rowid IN (SELECT id FROM exchange WHERE " + condition + ")";
    const std::string pairs = "DELETE FROM exchange_pairs WHERE rowid IN (SELECT id FROM exchange WHERE " + condition + ")";
    const std::string rows = "DELETE FROM exchange WHERE " + condition;
    if (!Execute(db_, text.c_str()) || !Execute(db_, pairs.c_str()) || !Execute(db_, rows.c_str())) {
        Execute(db_, "ROLLBACK");
        return 0;
    }
    const std::int64_t removed = sqlite3_changes(db_);
    // A prune that takes the newest exchange too lets ids begin again below
    // the index's mark: the mark comes down with them, or those exchanges
    // would be neither in the index nor read row by row.
    if (!Execute(db_, "UPDATE text_index SET up_to = min(up_to, (SELECT coalesce(max(id), 0) FROM exchange)),"
                      " pairs_up_to = min(pairs_up_to, (SELECT coalesce(max(id), 0) FROM exchange))")) {
        Execute(db_, "ROLLBACK");
        return 0;
    }
    return Execute(db_, "COMMIT") ? removed : 0;
}

orvek::Result<std::int64_t> Journal::AddLoadRun(const LoadRun& run) {
    Statement insert(db_,
                     "INSERT INTO load_run (time_ms, host, port, source, terminals, requests, failures, seconds, rate,"
                     " p50_us, p95_us, p99_us, report) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return Error{Message(db_)};
    insert.Bind(1, run.timeMs);
    insert.Bind(2, std::string_view(run.host));
    insert.Bind(3, static_cast<std::int64_t>(run.port));
    insert.BindText(4, run.source);
    const std::int64_t counts[] = {run.terminals, run.requests, run.failures};
    for (int i = 0; i < 3; ++i) insert.Bind(5 + i, counts[i]);
    sqlite3_bind_double(insert.get(), 8, run.seconds);
    sqlite3_bind_double(insert.get(), 9, run.rate);
    const std::int64_t latencies[] = {run.p50Us, run.p95Us, run.p99Us};
    for (int i = 0; i < 3; ++i) insert.Bind(10 + i, latencies[i]);
    insert.BindText(13, run.report);
    if (insert.Step() != SQLITE_DONE) return Error{Message(db_)};
    return sqlite3_last_insert_rowid(db_);
}

std::vector<LoadRun> Journal::LoadRuns(std::int64_t limit) {
    Statement select(db_,
                     "SELECT id, time_ms, host, port, source, terminals, requests, failures, seconds, rate, p50_us,"
                     " p95_us, p99_us, report FROM load_run ORDER BY id DESC LIMIT ?");
    std::vector<LoadRun> runs;
    if (!select) return runs;
    select.Bind(1, limit);
    while (select.Step() == SQLITE_ROW) {
        LoadRun run;
        run.id = select.Int(0);
        run.timeMs = select.Int(1);
        run.host = select.Bytes(2);
        run.port = static_cast<std::uint32_t>(select.Int(3));
        run.source = select.Bytes(4);
        run.terminals = select.Int(5);
        run.requests = select.Int(6);
        run.failures = select.Int(7);
        run.seconds = sqlite3_column_double(select.get(), 8);
        run.rate = sqlite3_column_double(select.get(), 9);
        run.p50Us = select.Int(10);
        run.p95Us = select.Int(11);
        run.p99Us = select.Int(12);
        run.report = select.Bytes(13);
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace orvek::journal
