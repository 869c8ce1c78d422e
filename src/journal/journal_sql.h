// What the journal's files share of SQLite: statements, the columns of an
// exchange, and the SQL of a search. Only the journal's own files include it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "journal/journal.h"

namespace orvek::journal {

// SQLite says damage (a malformed page, a header that is not a database's)
// at whatever step meets it, once; it is remembered for the connection so
// that the journal's owner can set the file aside before writing on.
// Returns `result`.
int Checked(sqlite3* db, int result);
bool FoundDamageOn(sqlite3* db);
void ForgetConnection(sqlite3* db);

inline constexpr char kColumns[] =
    "id, time_ms, host, port, family, operation, api, pid, cid, code, result, outcome, connect_ms, send_ms,"
    " first_byte_ms, body_ms, total_ms, set_name, request_name, payload";

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { Checked(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr)); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    // A step that finds the file damaged says so (FoundDamageOn) as well.
    int Step() { return Checked(sqlite3_db_handle(statement_), sqlite3_step(statement_)); }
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

bool Execute(sqlite3* db, const char* sql);
// The same for a step that SQLite answers "busy" without waiting (turning
// on write-ahead logging while another program creates the same journal):
// tried again for up to five seconds.
bool ExecuteWaiting(sqlite3* db, const char* sql);
std::string Message(sqlite3* db);

// The SQL functions a search of exchanges not yet in the indexes calls.
void RegisterSearchFunctions(sqlite3* db);

// The WHERE clause of `filter` and its values, in order.
struct Where {
    std::string sql = " WHERE 1";
    // Bytes as the columns hold them (code page 936), or UTF-8 text for the search.
    struct Text {
        std::string utf8;
    };
    std::vector<std::variant<std::int64_t, std::string, Text>> values;
};

Where WhereOf(const Filter& filter);
// A search with no other filter but the page: its ids, newest first, as the
// index yields them, never a list of every match: the first screen of a
// character found in every exchange costs what one of a rare word does. The
// exchanges not yet in the index are the newest, so they come first. (With
// other filters, WhereOf's list lets SQLite start from their own index.)
bool TextAlone(const Filter& filter);
Where NewestMatching(const Filter& filter);
void BindWhere(Statement& statement, const Where& where);

// Puts at most `most` exchanges beyond `mark` (up_to for the trigram index,
// pairs_up_to for the index of short searches) into `index` and moves the
// mark; how many, or -1 when it could not.
std::int64_t IndexBeyond(sqlite3* db, const char* index, const char* mark, std::int64_t most);

}  // namespace orvek::journal
