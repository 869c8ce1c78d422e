#include "journal/journal_sql.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "journal/pair_tokenizer.h"

namespace orvek::journal {
namespace {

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

// Which index finds `text`, and the mark below which it holds every exchange.
struct TextIndex {
    std::string table;
    const char* mark;
};

TextIndex IndexFor(const std::string& text) {
    // Three characters or more through the trigram index (a quoted phrase),
    // one or two through the index of characters and pairs.
    if (Utf8Characters(text) >= 3) return {"exchange_text", "up_to"};
    return {"exchange_pairs", "pairs_up_to"};
}

// Exchanges beyond the index's mark, not yet in it, are read row by row.
std::string UnindexedMatch(const TextIndex& index) {
    return std::string("id > (SELECT ") + index.mark +
           " FROM text_index) AND (exchange_payload_text(payload) LIKE ? ESCAPE '\\'"
           " OR exchange_answer_text(response) LIKE ? ESCAPE '\\')";
}

std::mutex damagedLock;
std::vector<sqlite3*> damagedConnections;

}  // namespace

int Checked(sqlite3* db, int result) {
    const int primary = result & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        const std::lock_guard hold(damagedLock);
        if (std::find(damagedConnections.begin(), damagedConnections.end(), db) == damagedConnections.end()) {
            damagedConnections.push_back(db);
        }
    }
    return result;
}

bool FoundDamageOn(sqlite3* db) {
    const std::lock_guard hold(damagedLock);
    return std::find(damagedConnections.begin(), damagedConnections.end(), db) != damagedConnections.end();
}

void ForgetConnection(sqlite3* db) {
    const std::lock_guard hold(damagedLock);
    std::erase(damagedConnections, db);
}

bool Execute(sqlite3* db, const char* sql) { return Checked(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) == SQLITE_OK; }

bool ExecuteWaiting(sqlite3* db, const char* sql) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int result = Checked(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
        if (result == SQLITE_OK) return true;
        if ((result & 0xff) != SQLITE_BUSY && (result & 0xff) != SQLITE_LOCKED) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Message(sqlite3* db) { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }

void RegisterSearchFunctions(sqlite3* db) {
    RegisterPairTokenizer(db);
    sqlite3_create_function_v2(db, "exchange_payload_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               FoldedTextFunction<PayloadText>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "exchange_answer_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               FoldedTextFunction<AnswerText>, nullptr, nullptr, nullptr);
}

Where WhereOf(const Filter& filter) {
    Where where;
    const auto add = [&where](std::string_view clause, std::variant<std::int64_t, std::string, Where::Text> value) {
        where.sql += clause;
        where.values.push_back(std::move(value));
    };
    if (!filter.text.empty()) {
        // One list of ids, so that the rows are found by it rather than read
        // through in search of it.
        const TextIndex index = IndexFor(filter.text);
        const std::string pattern = Anywhere(FoldedForSearch(filter.text));
        add(" AND id IN (SELECT rowid FROM " + index.table + " WHERE " + index.table + " MATCH ?", Where::Text{Phrase(filter.text)});
        add(" UNION ALL SELECT id FROM exchange WHERE " + UnindexedMatch(index), Where::Text{pattern});
        where.sql += ")";
        where.values.push_back(Where::Text{pattern});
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

bool TextAlone(const Filter& filter) { return !filter.text.empty() && !AsksBeyondText(filter); }

Where NewestMatching(const Filter& filter) {
    const TextIndex index = IndexFor(filter.text);
    const std::string pattern = Anywhere(FoldedForSearch(filter.text));
    const std::string before = filter.beforeId ? " AND rowid < ?" : "";
    Where ids;
    // A subquery with a LIMIT keeps its order; each part is read in turn.
    ids.sql = "SELECT * FROM (SELECT id AS found FROM exchange WHERE " + UnindexedMatch(index) + before +
              " ORDER BY id DESC LIMIT -1) UNION ALL SELECT * FROM (SELECT rowid FROM " + index.table + " WHERE " +
              index.table + " MATCH ?" + before + " ORDER BY rowid DESC LIMIT -1)";
    ids.values = {Where::Text{pattern}, Where::Text{pattern}};
    if (filter.beforeId) ids.values.push_back(*filter.beforeId);
    ids.values.push_back(Where::Text{Phrase(filter.text)});
    if (filter.beforeId) ids.values.push_back(*filter.beforeId);
    return ids;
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

}  // namespace orvek::journal
