/*
 * Keeps exchanges and load runs in an SQLite database. Add and AddAll write exchange rows inside
 * one transaction each, and Add then brings the two text indexes, exchange_text and
 * exchange_pairs, up to date at once; each index has its own mark in text_index, the id it is
 * indexed up to. Find and Count go through the text index alone when the filter asks nothing but
 * text, else through WHERE clauses on exchange. Prune removes rows from the indexes and exchange
 * together and lowers the marks. Every write checks Damaged first and writes nothing into a
 * damaged journal.
 */
#include "journal/journal.h"

#include <sqlite3.h>

#include <limits>

#include "codec/codec.h"
#include "journal/journal_sql.h"

namespace orvek::journal {
namespace {

// Columns are read by place, so kColumns must list them in this order; request, response and log
// (20 to 22) are read only for a whole record. A NULL time reads as -1, the value AddAll writes as
// NULL, and a NULL code leaves code empty.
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

// What a write into a journal found damaged is told.
Error NothingWritten(const std::filesystem::path& path) {
    return Error{PathUtf8(path) + " is damaged; nothing more is written into it"};
}

}  // namespace

bool AsksBeyondText(const Filter& filter) {
    return filter.result || filter.code || filter.family || !filter.operation.empty() || !filter.pid.empty() ||
           !filter.installation.empty() || filter.fromMs || filter.toMs;
}

// A one-record AddAll, then indexing with no limit so that the new row can be found at once; an
// indexing failure is not reported, and the row stays written.
orvek::Result<std::int64_t> Journal::Add(const Record& record) {
    auto ids = AddAll(std::span(&record, 1));
    if (const Error* error = ids.failed()) return *error;
    IndexText(std::numeric_limits<std::int64_t>::max());
    return ids->front();
}

// All records go in one BEGIN IMMEDIATE transaction, and any failing step rolls it back: either
// every record is written or none is. The ids come back in the records' order.
orvek::Result<std::vector<std::int64_t>> Journal::AddAll(std::span<const Record> records) {
    if (Damaged()) return NothingWritten(path_);
    Statement insert(db_,
                     "INSERT INTO exchange (time_ms, host, port, family, operation, api, pid, cid, code, result, outcome,"
                     " connect_ms, send_ms, first_byte_ms, body_ms, total_ms, set_name, request_name, payload, request,"
                     " response, log) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert || !Execute(db_, "BEGIN IMMEDIATE")) return Error{Message(db_)};
    std::vector<std::int64_t> ids;
    for (const Record& record : records) {
        // Reset before each step so that one prepared statement runs again; every parameter is
        // bound anew each time.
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
            // A negative time, one not measured, is stored as NULL.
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
    // A failed commit is rolled back too, and no id is returned.
    if (!Execute(db_, "COMMIT")) {
        Error failed{Message(db_)};
        Execute(db_, "ROLLBACK");
        return failed;
    }
    return ids;
}

// Both indexes advance in one transaction, each given `most`; a negative count is a failure. When
// neither index took a row, or anything fails, the transaction is rolled back and 0 returned; else
// the larger of the two counts.
std::int64_t Journal::IndexText(std::int64_t most) {
    if (Damaged()) return 0;
    if (!Execute(db_, "BEGIN IMMEDIATE")) return 0;
    const std::int64_t phrases = IndexBeyond(db_, "exchange_text", "up_to", most);
    const std::int64_t pairs = IndexBeyond(db_, "exchange_pairs", "pairs_up_to", most);
    if (phrases < 0 || pairs < 0 || (phrases == 0 && pairs == 0) || !Execute(db_, "COMMIT")) {
        Execute(db_, "ROLLBACK");
        return 0;
    }
    return std::max(phrases, pairs);
}

// Newest first. When the filter asks only text, NewestMatching finds the ids and the page is cut
// there, then joined back to exchange by id; otherwise exchange is filtered and ordered by id
// descending. A statement that fails to prepare gives an empty list.
std::vector<Record> Journal::Find(const Filter& filter, std::int64_t offset, std::int64_t limit, bool whole) {
    const std::string columns = std::string("SELECT ") + kColumns + (whole ? ", request, response, log" : "");
    const bool alone = TextAlone(filter);
    const Where where = alone ? NewestMatching(filter) : WhereOf(filter);
    Statement select(db_, alone ? columns + " FROM (" + where.sql +
                                      " LIMIT ? OFFSET ?) AS page CROSS JOIN exchange ON exchange.id = page.found"
                                : columns + " FROM exchange" + where.sql + " ORDER BY id DESC LIMIT ? OFFSET ?");
    std::vector<Record> records;
    if (!select) return records;
    BindWhere(select, where);
    // The limit and offset follow the where's own values: with two values they are ?3 and ?4.
    const int next = static_cast<int>(where.values.size()) + 1;
    select.Bind(next, limit);
    select.Bind(next + 1, offset);
    while (select.Step() == SQLITE_ROW) records.push_back(ReadRecord(select, whole));
    return records;
}

// The LIMIT inside the subquery caps the count at `most`, so counting stops there; a failed
// statement gives 0, as does no match.
std::int64_t Journal::Count(const Filter& filter, std::int64_t most) {
    const bool alone = TextAlone(filter);
    const Where where = alone ? NewestMatching(filter) : WhereOf(filter);
    Statement count(db_, "SELECT count(*) FROM (" + (alone ? where.sql : "SELECT 1 FROM exchange" + where.sql) + " LIMIT ?)");
    if (!count) return 0;
    BindWhere(count, where);
    count.Bind(static_cast<int>(where.values.size()) + 1, most);
    return count.Step() == SQLITE_ROW ? count.Int(0) : 0;
}

// Nothing when the statement fails or no row has that id.
std::optional<Record> Journal::Get(std::int64_t id) {
    Statement select(db_, std::string("SELECT ") + kColumns + ", request, response, log FROM exchange WHERE id = ?");
    if (!select) return std::nullopt;
    select.Bind(1, id);
    if (select.Step() != SQLITE_ROW) return std::nullopt;
    return ReadRecord(select, true);
}

// A row goes when it is beyond the newest `keep` or older than `days` days before nowMs: either
// condition is enough. A value of 0 or less leaves its condition out, and with neither nothing is
// removed.
std::int64_t Journal::Prune(std::int64_t keep, int days, std::int64_t nowMs) {
    if (Damaged()) return 0;
    std::string condition;
    // Nothing beyond the count when the ids themselves span no more: found
    // in two steps down the index, where counting reads all of it.
    Statement span(db_, "SELECT coalesce(max(id) - min(id) + 1, 0) FROM exchange");
    // With ids 5 to 104 the span is 100, so keep 100 removes nothing by count and needs no
    // subquery.
    if (keep > 0 && span && span.Step() == SQLITE_ROW && span.Int(0) <= keep) keep = 0;
    // The id `keep` places below the newest: with ids 1 to 10 and keep 3 it is 7, and ids 1 to 7
    // go, leaving the 3 newest even where ids have gaps.
    if (keep > 0) condition = "id <= (SELECT id FROM exchange ORDER BY id DESC LIMIT 1 OFFSET " + std::to_string(keep) + ")";
    if (days > 0) {
        if (!condition.empty()) condition += " OR ";
        condition += "time_ms < " + std::to_string(nowMs - static_cast<std::int64_t>(days) * 86400000);
    }
    if (condition.empty() || !Execute(db_, "BEGIN IMMEDIATE")) return 0;
    // The index rows are found through the exchange rows, so they must be deleted before those
    // rows are.
    const std::string text = "DELETE FROM exchange_text WHERE rowid IN (SELECT id FROM exchange WHERE " + condition + ")";
    const std::string pairs = "DELETE FROM exchange_pairs WHERE rowid IN (SELECT id FROM exchange WHERE " + condition + ")";
    const std::string rows = "DELETE FROM exchange WHERE " + condition;
    if (!Execute(db_, text.c_str()) || !Execute(db_, pairs.c_str()) || !Execute(db_, rows.c_str())) {
        Execute(db_, "ROLLBACK");
        return 0;
    }
    // sqlite3_changes counts only the last DELETE, that of exchange rows.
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

bool Journal::FoldLog() {
    if (Damaged()) return false;
    int logged = 0, folded = 0;
    // A truncating checkpoint; true only when every frame in the log was folded into the database.
    const int result = Checked(db_, sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logged, &folded));
    return result == SQLITE_OK && logged == folded;
}

// One row, written outside any transaction; seconds and rate are bound as doubles.
orvek::Result<std::int64_t> Journal::AddLoadRun(const LoadRun& run) {
    if (Damaged()) return NothingWritten(path_);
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

// Newest first, at most `limit` runs; a statement that fails to prepare gives none.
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
