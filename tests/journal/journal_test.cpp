#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#endif
#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "numbered_kinds.h"
#include "typed_text.h"
#include "result_text.h"
#include "gbk_text.h"
#include "journal/har.h"
#include "journal/journal.h"
#include "journal/journal_places.h"
#include "journal/journal_writer.h"
#include "journal/set_export.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
using namespace orvek::journal;
using namespace orvek::testing;

std::unique_ptr<Journal> OpenOrFail(const std::filesystem::path& path, OpenNote* note = nullptr) {
    auto opened = Journal::Open(path, note);
    if (const Error* error = opened.failed()) {
        ADD_FAILURE() << error->reason;
        return nullptr;
    }
    return std::move(*opened);
}

// Whether `holds` comes true within ten seconds (what a writer does when idle).
bool Eventually(const std::function<bool()>& holds) {
    for (int i = 0; i < 1000; ++i) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holds();
}

// An exchange as the window keeps it: GBK text, every byte value in the answer.
Record Exchange(std::int64_t timeMs, const std::string& pidUtf8, std::optional<int> code, const std::string& payloadUtf8,
                const std::string& answerUtf8) {
    Record record;
    record.timeMs = timeMs;
    record.host = GbkText("127.0.0.1");
    record.port = 8080;
    record.family = FamilyNumber(0);
    record.operation = GbkText(Gbk("0-取件"));
    record.apiType = ApiNumber(1);
    record.pid = GbkText(Gbk(pidUtf8));
    record.cid = GbkText(Gbk("现金"));
    record.code = code;
    record.result = !code ? ExchangeResult::kNoAnswer : *code > 0 ? ExchangeResult::kSuccess : ExchangeResult::kFailure;
    record.outcome = GbkText(Gbk(code ? std::to_string(*code) : "连接服务器失败!"));
    record.connectMs = 1;
    record.totalMs = 12;
    record.payload = GbkText(Gbk(payloadUtf8));
    record.request = "POST /cgi-bin/Orvek.dll?RirTrans HTTP/1.0\r\n\r\ncdata=" + record.payload.bytes() + std::string("\0\xff", 2);
    record.response = "HTTP/1.0 200 OK\r\nX-Note: header-only\r\n\r\n" + Gbk(answerUtf8);
    record.log = GbkText(Gbk("\r\n连接=>>>127.0.0.1:8080..."));
    return record;
}

TEST(Journal, KeepsExactBytesNewestFirstAcrossReopening) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    std::vector<std::int64_t> ids;
    {
        auto journal = OpenOrFail(path);
        ASSERT_TRUE(journal);
        std::string error;
        for (int i = 0; i < 3; ++i) {
            ids.push_back(ValueOr(journal->Add(Exchange(1000 + i, "P" + std::to_string(i), 1, "<OP>0</OP>", "1\r\n取件成功")), std::int64_t{0}, error));
            ASSERT_GT(ids.back(), 0) << error;
        }
#ifndef _WIN32
        // Customers' parcels and addresses: the owner's alone, the write-ahead log too.
        for (const char* name : {"journal.db", "journal.db-wal"}) {
            EXPECT_EQ(std::filesystem::status(dir.path() / name).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << name;
        }
#endif
    }
    auto journal = OpenOrFail(path);
    ASSERT_TRUE(journal);
    const auto listed = journal->Find({}, 0, 10);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, ids[2]);
    EXPECT_EQ(listed[2].pid, "P0");
    EXPECT_TRUE(listed[0].request.empty());  // a list does not carry the bytes
    const auto whole = journal->Get(ids[1]);
    ASSERT_TRUE(whole);
    const Record expected = Exchange(1001, "P1", 1, "<OP>0</OP>", "1\r\n取件成功");
    EXPECT_EQ(whole->request, expected.request);
    EXPECT_EQ(whole->response, expected.response);
    EXPECT_EQ(whole->log, expected.log);
    EXPECT_EQ(whole->cid, expected.cid);
    EXPECT_EQ(whole->code, 1);
    EXPECT_EQ(whole->connectMs, 1);
    EXPECT_EQ(whole->sendMs, -1);  // a stage not reached stays unreached
    EXPECT_EQ(journal->Find({}, 1, 1)[0].id, ids[1]);  // a page further on
}

TEST(Journal, FindsByEveryFilter) {
    TemporaryDirectory dir("journal");
    auto journal = OpenOrFail(dir.path() / "journal.db");
    ASSERT_TRUE(journal);
    std::string error;
    Record other = Exchange(5000, "P9", -3, "<NUM>TS1</NUM>", "-3\r\n该票业务记录已经送达，不能操作");
    other.host = GbkText("10.0.0.2");
    other.family = FamilyNumber(1);
    other.operation = GbkText(Gbk("4-异常"));
    const Record records[] = {
        Exchange(1000, "P1", 1, "<OP>0</OP><CID>现金</CID>", "1\r\n取件成功"),
        Exchange(2000, "P2", std::nullopt, "<OP>A</OP>", ""),
        Exchange(3000, "P1", -12, "100%_done", "-12\r\n<PID>数据错误"),
        other,
    };
    for (const Record& record : records) ASSERT_GT(ValueOr(journal->Add(record), std::int64_t{0}, error), 0) << error;

    const auto filter = [](auto set) {
        Filter f;
        set(f);
        return f;
    };
    const struct {
        const char* name;
        Filter filter;
        std::vector<std::string> pids;  // newest first, UTF-8
    } cases[] = {
        {"nothing asked", {}, {"P9", "P1", "P2", "P1"}},
        {"success", filter([](Filter& f) { f.result = ExchangeResult::kSuccess; }), {"P1"}},
        {"failure", filter([](Filter& f) { f.result = ExchangeResult::kFailure; }), {"P9", "P1"}},
        {"no answer", filter([](Filter& f) { f.result = ExchangeResult::kNoAnswer; }), {"P2"}},
        {"code", filter([](Filter& f) { f.code = -12; }), {"P1"}},
        {"family", filter([](Filter& f) { f.family = FamilyNumber(1); }), {"P9"}},
        {"operation", filter([](Filter& f) { f.operation = Gbk("4-异常"); }), {"P9"}},
        {"pid", filter([](Filter& f) { f.pid = "P1"; }), {"P1", "P1"}},
        {"installation", filter([](Filter& f) { f.installation = "10.0.0.2:8080"; }), {"P9"}},
        {"installation, other port", filter([](Filter& f) { f.installation = "10.0.0.2:80"; }), {}},
        {"dates", filter([](Filter& f) { f.fromMs = 2000; f.toMs = 3001; }), {"P1", "P2"}},
        {"Chinese in the payload", filter([](Filter& f) { f.text = "现金"; }), {"P1"}},
        {"Chinese in the answer", filter([](Filter& f) { f.text = "已经送达"; }), {"P9"}},
        {"two characters, below the index", filter([](Filter& f) { f.text = "送达"; }), {"P9"}},
        {"one character", filter([](Filter& f) { f.text = "件"; }), {"P1"}},
        {"ASCII across a tag", filter([](Filter& f) { f.text = "</NUM"; }), {"P9"}},
        {"% and _ as themselves", filter([](Filter& f) { f.text = "0%_d"; }), {"P1"}},
        {"% does not match anything", filter([](Filter& f) { f.text = "0%d"; }), {}},
        {"not in the header", filter([](Filter& f) { f.text = "header-only"; }), {}},
        {"text and a filter", filter([](Filter& f) { f.text = "OP>"; f.pid = "P2"; }), {"P2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> pids;
        for (const Record& found : journal->Find(c.filter, 0, 100)) pids.push_back(Utf8(found.pid));
        EXPECT_EQ(pids, c.pids) << c.name;
        EXPECT_EQ(journal->Count(c.filter), static_cast<std::int64_t>(c.pids.size())) << c.name;
    }
}

TEST(Journal, PrunesByCountAndByAge) {
    TemporaryDirectory dir("journal");
    auto journal = OpenOrFail(dir.path() / "journal.db");
    ASSERT_TRUE(journal);
    std::string error;
    constexpr std::int64_t kDay = 86400000;
    for (int i = 0; i < 10; ++i) ASSERT_GT(ValueOr(journal->Add(Exchange(i * kDay, "P" + std::to_string(i), 1, "x", "1")), std::int64_t{0}, error), 0);
    EXPECT_EQ(journal->Prune(7, 0, 0), 3);
    EXPECT_EQ(journal->Count({}), 7);
    EXPECT_EQ(Utf8(journal->Find({}, 6, 1)[0].pid), "P3");
    EXPECT_EQ(journal->Prune(0, 3, 10 * kDay), 4);  // older than three days before day 10
    EXPECT_EQ(journal->Count({}), 3);
    Filter text;
    text.text = "x";  // the search text went with its records
    EXPECT_EQ(journal->Count(text), 3);

    // Pruned to nothing, the ids begin again; what comes after is found at
    // once and after the index has taken it.
    EXPECT_EQ(journal->Prune(0, 1, 100 * kDay), 3);
    EXPECT_EQ(journal->Count({}), 0);
    ASSERT_GT(ValueOr(journal->Add(Exchange(100 * kDay, "P1", 1, "<NUM>TS1</NUM>", "1")), std::int64_t{0}, error), 0) << error;
    ASSERT_EQ(ValueOr(journal->AddAll(std::vector<Record>{Exchange(100 * kDay, "P2", 1, "<NUM>TS1</NUM>", "1")}),
                      std::vector<std::int64_t>{}, error).size(), 1u) << error;
    Filter number;
    number.text = "TS1";
    EXPECT_EQ(journal->Count(number), 2);
    journal->IndexText(100);
    EXPECT_EQ(journal->Count(number), 2);
}

// Two programs that create one journal at once both get it, every time.
TEST(Journal, TwoProgramsCreateOneJournalAtOnce) {
    TemporaryDirectory dir("journal");
    int failures = 0;
    std::string why;
    for (int round = 0; round < 200; ++round) {
        const auto path = dir.path() / std::to_string(round) += ".db";
        std::string errors[2];
        std::thread other([&] {
            auto opened = Journal::Open(path, nullptr);
            if (!opened) errors[1] = opened.error().reason;
        });
        auto opened = Journal::Open(path, nullptr);
        if (!opened) errors[0] = opened.error().reason;
        other.join();
        for (const std::string& error : errors) {
            if (!error.empty()) {
                ++failures;
                why = error;
            }
        }
    }
    EXPECT_EQ(failures, 0) << why;
}

// Whatever lies at the journal's place, the program starts: a file it cannot
// use is kept aside with its bytes, and a new journal begun.
TEST(Journal, SetsAsideWhatItCannotUseAndBeginsAnew) {
    TemporaryDirectory dir("journal");
    const auto make = [&](const std::filesystem::path& path, const char* kind) {
        if (std::string(kind) == "garbage") {
            std::ofstream(path, std::ios::binary) << std::string(5000, '\x5a');
        } else if (std::string(kind) == "truncated") {
            {
                auto journal = OpenOrFail(path);
                std::string error;
                for (int i = 0; i < 50; ++i) ValueOr(journal->Add(Exchange(i, "P", 1, std::string(2000, 'p'), "1")), std::int64_t{0}, error);
            }
            std::filesystem::resize_file(path, 1000);
        } else if (std::string(kind).rfind("zeroed page ", 0) == 0) {
            {
                auto journal = OpenOrFail(path);
                std::string error;
                for (int i = 0; i < 50; ++i) ValueOr(journal->Add(Exchange(i, "P", 1, std::string(2000, 'p'), "1")), std::int64_t{0}, error);
            }
            // One page of the file's 16 KiB pages zeroed where a disk or a copy lost it.
            constexpr std::uintmax_t kPage = 16384;
            const std::uintmax_t pages = std::filesystem::file_size(path) / kPage;
            const std::string where = std::string(kind).substr(12);
            const std::uintmax_t page = where == "2" ? 1 : where == "middle" ? pages / 2 : pages - 1;
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(page * kPage));
            file << std::string(kPage, '\0');
        } else if (std::string(kind) == "header asks for a newer writer") {
            OpenOrFail(path);
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(18);
            file.put('\x03');
        } else if (std::string(kind) == "negative version") {
            OpenOrFail(path);  // a journal whose header's version byte flipped
            sqlite3* db = nullptr;
            sqlite3_open(path.string().c_str(), &db);
            sqlite3_exec(db, "PRAGMA user_version = -1", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else {
            const std::map<std::string, const char*> sql = {
                {"newer", "CREATE TABLE t(x); PRAGMA user_version = 99;"},
                {"foreign", "CREATE TABLE t(x);"},
                // Another program's database that has a table of the journal's name and a version of its own.
                {"foreign, same table", "CREATE TABLE exchange(id INTEGER PRIMARY KEY, note TEXT); PRAGMA user_version = 1;"},
                {"foreign, its own mark", "PRAGMA application_id = 1234; CREATE TABLE t(x); PRAGMA user_version = 2;"},
            };
            sqlite3* db = nullptr;
            sqlite3_open(path.string().c_str(), &db);
            sqlite3_exec(db, sql.at(kind), nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    };
    const struct {
        const char* kind;
        const char* said;
        const char* aside;
    } cases[] = {
        {"garbage", " is damaged", ".damaged-1"},
        {"truncated", " is damaged", ".damaged-1"},
        {"newer", " was written by a newer TestOrvek", ".newer-1"},
        {"foreign", " is not a TestOrvek journal", ".foreign-1"},
        {"foreign, same table", " is not a TestOrvek journal", ".foreign-1"},
        {"foreign, its own mark", " is not a TestOrvek journal", ".foreign-1"},
        {"negative version", " is damaged", ".damaged-1"},
        {"header asks for a newer writer", " is damaged", ".damaged-1"},  // SQLite would open it read-only
        {"zeroed page 2", " is damaged", ".damaged-1"},
        {"zeroed page middle", " is damaged", ".damaged-1"},
        {"zeroed page last", " is damaged", ".damaged-1"},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / (std::string(c.kind) + ".db");
        make(path, c.kind);
        std::string bytes;
        {
            // Closed again at once: Windows moves no file that is open.
            std::ifstream before(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(before), {});
        }
        OpenNote note;
        auto journal = OpenOrFail(path, &note);
        ASSERT_TRUE(journal) << c.kind;
        EXPECT_NE(note.text.find(c.said), std::string::npos) << c.kind << ": " << note.text;
        std::filesystem::path aside = path;
        aside += c.aside;
        std::ifstream kept(aside, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), bytes) << c.kind;
        std::string error;
        EXPECT_GT(ValueOr(journal->Add(Exchange(1, "P", 1, "x", "1")), std::int64_t{0}, error), 0) << c.kind << ": " << error;
        EXPECT_EQ(journal->Count({}), 1) << c.kind;
    }
    // A folder where the file should be is not taken for one, nor moved.
    std::filesystem::create_directory(dir.path() / "folder.db");
    EXPECT_TRUE(!Journal::Open(dir.path() / "folder.db", nullptr).ok());
#ifndef _WIN32
    ASSERT_EQ(mkfifo((dir.path() / "fifo.db").c_str(), 0600), 0);
    EXPECT_TRUE(!Journal::Open(dir.path() / "fifo.db", nullptr).ok());
    // A link at the journal's place is refused, whether it points at a journal or at nothing yet.
    OpenOrFail(dir.path() / "real.db");
    std::filesystem::create_symlink(dir.path() / "real.db", dir.path() / "link.db");
    std::filesystem::create_symlink(dir.path() / "none.db", dir.path() / "dangling.db");
    for (const char* name : {"link.db", "dangling.db"}) {
        const auto opened = Journal::Open(dir.path() / name, nullptr);
        ASSERT_FALSE(opened.ok()) << name;
        EXPECT_NE(opened.error().reason.find(" is a symbolic link"), std::string::npos) << opened.error().reason;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.db"));
#endif
}

// A write-ahead log left beside a restored or copied journal may be another
// journal's: read into the file, it would mix the two. The file is kept with
// its own exchanges, the log set aside as it was, and it is said.
TEST(Journal, SetsAsideALogThatIsNotItsFiles) {
    TemporaryDirectory dir("journal");
    const auto other = dir.path() / "other.db", restored = dir.path() / "restored.db";
    std::string error;
    {
        auto journal = OpenOrFail(restored);
        ASSERT_TRUE(journal);
        for (int i = 0; i < 60; ++i) {
            ValueOr(journal->Add(Exchange(i, "R", 1, std::string(100 + i * 131 % 5000, 'r'), "1")), std::int64_t{0}, error);
        }
    }
    std::string log;
    {
        auto journal = OpenOrFail(other);
        ASSERT_TRUE(journal);
        for (int i = 0; i < 30; ++i) ValueOr(journal->Add(Exchange(i, "O", 1, std::string(3000, 'o'), "1")), std::int64_t{0}, error);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(other.string().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Its newest exchanges only in its log, as while a program runs or after it was killed.
        for (int i = 0; i < 5; ++i) ValueOr(journal->Add(Exchange(100 + i, "O", 1, std::string(3000, 'n'), "1")), std::int64_t{0}, error);
        std::ifstream file(std::filesystem::path(other) += "-wal", std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_GT(log.size(), 32u);
    std::ofstream(std::filesystem::path(restored) += "-wal", std::ios::binary) << log;

    OpenNote note;
    auto journal = OpenOrFail(restored, &note);
    ASSERT_TRUE(journal);
    EXPECT_NE(note.text.find("the write-ahead log beside " + restored.string() + " does not belong to it; it is kept as "),
              std::string::npos)
        << note.text;
    EXPECT_EQ(note.text.find(" is damaged"), std::string::npos) << note.text;
    Filter mine;
    mine.pid = "R";
    EXPECT_EQ(journal->Count(mine), 60);
    EXPECT_EQ(journal->Count({}), 60);
    std::ifstream kept(std::filesystem::path(restored) += "-wal.foreign-1", std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(kept)), {}) == log);  // not printed: megabytes
}

// A journal of the first version (its schema as that release made it) is
// brought up to date when opened, every exchange kept and found.
TEST(Journal, BringsAnOlderJournalUpToDate) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "first.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
        const char* const kFirstRelease =
            "PRAGMA journal_mode = WAL;"
            "CREATE TABLE exchange (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, host BLOB NOT NULL,"
            " port INTEGER NOT NULL, family INTEGER NOT NULL, operation BLOB NOT NULL, api INTEGER NOT NULL,"
            " pid BLOB NOT NULL, cid BLOB NOT NULL, code INTEGER, result INTEGER NOT NULL, outcome BLOB NOT NULL,"
            " connect_ms INTEGER, send_ms INTEGER, first_byte_ms INTEGER, body_ms INTEGER, total_ms INTEGER,"
            " set_name TEXT NOT NULL, request_name TEXT NOT NULL, payload BLOB NOT NULL, request BLOB NOT NULL,"
            " response BLOB NOT NULL, log BLOB NOT NULL);"
            "CREATE INDEX exchange_time ON exchange(time_ms); CREATE INDEX exchange_result ON exchange(result);"
            "CREATE INDEX exchange_code ON exchange(code); CREATE INDEX exchange_place ON exchange(host, port);"
            "CREATE INDEX exchange_pid ON exchange(pid);"
            "CREATE VIRTUAL TABLE exchange_text USING fts5(text, tokenize = 'trigram');"
            "INSERT INTO exchange VALUES (1, 5, '127.0.0.1', 8080, 0, '0', 1, 'P01', '', 1, 0, '1', 1, 1, 1, 1, 4,"
            " '', '', '<NUM>TS1</NUM>', 'POST', 'HTTP/1.0 200 OK', 'log');"
            "INSERT INTO exchange_text (rowid, text) VALUES (1, '<NUM>TS1</NUM>');"
            "PRAGMA user_version = 1;";
        ASSERT_EQ(sqlite3_exec(db, kFirstRelease, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    OpenNote note;
    auto journal = OpenOrFail(path, &note);
    ASSERT_TRUE(journal);
    EXPECT_EQ(note.text, "");
    Filter found;
    found.text = "TS1";
    ASSERT_EQ(journal->Count(found), 1);
    EXPECT_EQ(journal->Get(1)->response, "HTTP/1.0 200 OK");
    std::string error;
    EXPECT_GT(ValueOr(journal->Add(Exchange(6, "P02", 1, "<NUM>TS1</NUM>", "1")), std::int64_t{0}, error), 0) << error;
    EXPECT_EQ(journal->Count(found), 2);
    LoadRun run;
    run.host = "127.0.0.1";
    run.requests = 50;
    run.report = "{}";
    EXPECT_GT(ValueOr(journal->AddLoadRun(run), std::int64_t{0}, error), 0) << error;
    ASSERT_EQ(journal->LoadRuns(10).size(), 1u);
    EXPECT_EQ(journal->LoadRuns(10)[0].requests, 50);
    journal.reset();
    sqlite3* db = nullptr;
    sqlite3_open(path.string().c_str(), &db);
    sqlite3_stmt* version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), Journal::kSchemaVersion);
    sqlite3_finalize(version);
    sqlite3_close(db);
}

// A journal another program holds locked is neither waited on for ever nor
// taken for a damaged one: it is left as it is, and can be opened once free.
TEST(Journal, LeavesAJournalAnotherProgramHoldsLocked) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "locked.db";
    {
        auto journal = OpenOrFail(path);
        std::string error;
        ASSERT_GT(ValueOr(journal->Add(Exchange(1, "P", 1, "x", "1")), std::int64_t{0}, error), 0);
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &other), SQLITE_OK);
    // Out of write-ahead logging, with every lock held: readers too must wait.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;",
                           nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    auto refused = Journal::Open(path, nullptr);
    ASSERT_TRUE(!refused.ok());
    EXPECT_NE(refused.error().reason.find(" is in use by another program"), std::string::npos)
        << refused.error().reason;
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    std::filesystem::path aside = path;
    aside += ".damaged-1";
    EXPECT_FALSE(std::filesystem::exists(aside));
    auto journal = OpenOrFail(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->Count({}), 1);
}

// The window's journal beside the program, or in the user's application data
// where that place will not take one.
TEST(JournalPlaces, FallsBackToTheUsersApplicationData) {
    TemporaryDirectory dir("journal");
    const auto program = dir.path() / "program", data = dir.path() / "data";
#ifdef _WIN32
    _wputenv_s(L"LOCALAPPDATA", data.wstring().c_str());
#else
    setenv("XDG_DATA_HOME", data.c_str(), 1);
#endif
    const std::vector<std::filesystem::path> places = JournalPlaces(program);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], program / "TestOrvek_journal.db");
    EXPECT_EQ(places[1], data / "TestOrvek" / "TestOrvek_journal.db");
    {
        OpenedJournal opened = OpenFirstOf(places);
        ASSERT_TRUE(opened.journal) << opened.note;
        EXPECT_EQ(opened.path, places[0]);
    }
    std::filesystem::remove(places[0]);
    std::filesystem::create_directory(places[0]);  // nothing can be kept there
    OpenedJournal opened = OpenFirstOf(places);
    ASSERT_TRUE(opened.journal) << opened.note;
    EXPECT_EQ(opened.path, places[1]);
    EXPECT_EQ(opened.note, "the journal is kept in " + places[1].string() + " (" + places[0].string() + " is not a regular file)");
    std::filesystem::create_directory(dir.path() / "nowhere");
    std::filesystem::create_directory(dir.path() / "nowhere" / "TestOrvek_journal.db");
    const OpenedJournal none = OpenFirstOf({dir.path() / "nowhere" / "TestOrvek_journal.db"});
    EXPECT_FALSE(none.journal);
    EXPECT_NE(none.note.find("is not a regular file"), std::string::npos) << none.note;
}

#ifdef __linux__
// Runs `body` in a child process without the powers that let root write any
// file, so that permissions and limits hold as they do for a tester; its exit
// status.
int AsAnyUser(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        syscall(SYS_capget, &header, data);
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &header, data);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A read-only journal is said to be one and left as it is; on a full disk
// a record is refused with the reason, and every record kept before stays
// readable in a journal that opens cleanly.
TEST(Journal, ReadOnlyAndFullDisk) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    {
        auto journal = OpenOrFail(path);
        std::string error;
        ASSERT_GT(ValueOr(journal->Add(Exchange(1, "P", 1, "x", "1")), std::int64_t{0}, error), 0);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(AsAnyUser([&] {
                  auto opened = Journal::Open(path, nullptr);
                  const Error* error = opened.failed();
                  return error != nullptr && error->reason.find(" is read-only") != std::string::npos ? 0 : 1;
              }),
              0);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // SQLite made the shared-memory file beside it as read-only as the journal was.
    for (const char* extra : {"-shm", "-wal"}) std::filesystem::remove(std::filesystem::path(path) += extra);

    const std::uintmax_t size = std::filesystem::file_size(path);
    EXPECT_EQ(AsAnyUser([&] {
                  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
                  rlimit limit{size + 256 * 1024, size + 256 * 1024};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  auto opened = Journal::Open(path, nullptr);
                  auto* journal = opened ? &*opened : nullptr;
                  if (journal == nullptr) return 2;
                  std::string error;
                  for (int i = 0; i < 200; ++i) {
                      if (ValueOr((*journal)->Add(Exchange(10 + i, "F", 1, std::string(8000, 'f'), "1")), std::int64_t{0}, error) == 0) {
                          return error.empty() ? 3 : 0;
                      }
                  }
                  return 4;  // the limit never came
              }),
              0);
    OpenNote note;
    auto journal = OpenOrFail(path, &note);
    ASSERT_TRUE(journal);
    EXPECT_EQ(note.text, "");
    Filter f;
    f.pid = "F";
    const std::int64_t kept = journal->Count(f);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 200);
    for (const Record& record : journal->Find(f, 0, 1000, true)) EXPECT_EQ(record.payload, std::string(8000, 'f'));
    std::string error;
    EXPECT_GT(ValueOr(journal->Add(Exchange(999, "P", 1, "x", "1")), std::int64_t{0}, error), 0) << error;
    journal.reset();

    // A batch that does not fit whole loses only the record that does not
    // fit, and the writer counts it. When room returns, what the log holds
    // goes back into the file: a copy of the file alone has every exchange.
    const std::uintmax_t now = std::filesystem::file_size(path);
    const auto log = std::filesystem::path(path) += "-wal";
    const auto copy = dir.path() / "copy.db";
    Filter small;
    small.pid = "S";
    EXPECT_EQ(AsAnyUser([&] {
                  signal(SIGXFSZ, SIG_IGN);
                  // Room for the small records (each takes a few 16 KiB pages of the log), not for the large one.
                  rlimit limit{now + 3 * 1024 * 1024, RLIM_INFINITY};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  auto opened = Journal::Open(path, nullptr);
                  if (!opened) return 2;
                  JournalWriter writer(std::move(*opened));
                  for (int i = 0; i < 5; ++i) writer.Add(Exchange(2000 + i, "S", 1, std::string(1000, 's'), "1"));
                  writer.Add(Exchange(2005, "H", 1, std::string(8 * 1024 * 1024, 'h'), "1"));
                  for (int i = 6; i < 10; ++i) writer.Add(Exchange(2000 + i, "S", 1, std::string(1000, 's'), "1"));
                  writer.Flush();
                  if (writer.failures() != 1 || writer.lastError().empty()) return 3;
                  limit.rlim_cur = RLIM_INFINITY;  // room again
                  setrlimit(RLIMIT_FSIZE, &limit);
                  for (int wait = 0; wait < 100 && std::filesystem::file_size(log) > 0; ++wait) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  }
                  if (std::filesystem::file_size(log) > 0) return 4;
                  std::filesystem::copy_file(path, copy);  // while the writer still holds the journal
                  auto alone = Journal::Open(copy, nullptr);
                  return alone && (*alone)->Count(small) == 9 ? 0 : 5;
              }),
              0);
    journal = OpenOrFail(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->Count(small), 9);
}
#endif

struct Search {
    const char* text;
    std::int64_t count;
};

// Each search counts as it should while `waiting` exchanges are not yet in
// the search index, and again once the index has taken them.
void ExpectCountsAcrossIndexing(Journal& journal, std::span<const Search> searches, std::int64_t waiting) {
    for (const bool indexed : {false, true}) {
        if (indexed) {
            EXPECT_EQ(journal.IndexText(100), waiting);
        }
        for (const Search& search : searches) {
            Filter f;
            f.text = search.text;
            EXPECT_EQ(journal.Count(f), search.count) << search.text << (indexed ? " indexed" : " not yet indexed");
        }
    }
}

// Records written ahead of the search index are found all the same, before
// the index takes them and after.
TEST(Journal, FindsRecordsTheSearchIndexHasNotTakenYet) {
    TemporaryDirectory dir("journal");
    auto journal = OpenOrFail(dir.path() / "journal.db");
    ASSERT_TRUE(journal);
    std::string error;
    ASSERT_GT(ValueOr(journal->Add(Exchange(1, "P", 1, "<TRACKPLACE>北京</TRACKPLACE>", "1")), std::int64_t{0}, error), 0);
    const std::vector<Record> batch = {Exchange(2, "P", 1, "<TRACKPLACE>上海浦东</TRACKPLACE>", "1"),
                                       Exchange(3, "P", -3, "x", "-3\r\n该票已经送达")};
    ASSERT_EQ(ValueOr(journal->AddAll(batch), std::vector<std::int64_t>{}, error).size(), 2u) << error;
    const Search searches[] = {{"上海浦东", 1}, {"上海", 1}, {"已经送达", 1}, {"北京", 1}, {"TRACKPLACE", 2}, {"trackplace", 2}};
    ExpectCountsAcrossIndexing(*journal, searches, 2);
    EXPECT_EQ(journal->IndexText(100), 0);
}

// One and two characters are found through an index of their own, with the
// same folding of case as longer texts, before the index takes an exchange
// and after; payload and answer are searched each alone.
TEST(Journal, FindsOneAndTwoCharactersAndKeepsPayloadAndAnswerApart) {
    TemporaryDirectory dir("journal");
    auto journal = OpenOrFail(dir.path() / "journal.db");
    ASSERT_TRUE(journal);
    const std::vector<Record> batch = {Exchange(1, "P", 1, "<TRACKPLACE>北京</TRACKPLACE>", "1"),
                                       Exchange(2, "P", 1, "<CID>现金</CID>", "1\r\n上海"),
                                       Exchange(3, "P", -3, "x-3", "-3\r\nЖУК Ａ")};
    std::string error;
    ASSERT_EQ(ValueOr(journal->AddAll(batch), std::vector<std::int64_t>{}, error).size(), 3u) << error;
    const Search searches[] = {
        {"现", 1}, {"现金", 1}, {"海", 1}, {"上海", 1}, {"北", 1}, {"-3", 1}, {"1", 2},
        {"ж", 1}, {"Ж", 1}, {"жу", 1}, {"ЖУ", 1}, {"жук", 1}, {"ａ", 1}, {"Ａ", 1},
        {"\n-", 0}, {"3\n-", 0}, {">1", 0},  // none of these is in one payload or one answer
        {"京上", 0}, {"金1", 0},
    };
    ExpectCountsAcrossIndexing(*journal, searches, 3);
}

// A search reads its hits newest first from the index and never lists every
// match: the exchanges not yet in the index (the newest) come first, pages by
// offset and by id follow on without a gap, and a count stops where asked.
TEST(Journal, SearchesPageNewestFirstAcrossTheIndexMark) {
    TemporaryDirectory dir("journal");
    auto journal = OpenOrFail(dir.path() / "journal.db");
    ASSERT_TRUE(journal);
    std::vector<Record> batch;
    for (int i = 1; i <= 8; ++i) {
        // Every other one is P2's; the fifth matches neither search.
        batch.push_back(Exchange(i, i % 2 == 0 ? "P2" : "P1", 1, i == 5 ? "<OP>0</OP>" : "<OP>0</OP>取件成功", "1"));
    }
    std::string error;
    ASSERT_EQ(ValueOr(journal->AddAll(batch), std::vector<std::int64_t>{}, error).size(), 8u) << error;
    ASSERT_EQ(journal->IndexText(4), 4);  // ids 1 to 4 in both indexes, 5 to 8 read row by row
    const auto ids = [&](const Filter& f, std::int64_t offset, std::int64_t limit) {
        std::vector<std::int64_t> found;
        for (const Record& r : journal->Find(f, offset, limit)) found.push_back(r.id);
        return found;
    };
    using Ids = std::vector<std::int64_t>;
    for (const char* text : {"件", "取件", "取件成功"}) {
        Filter f;
        f.text = text;
        EXPECT_EQ(ids(f, 0, 100), (Ids{8, 7, 6, 4, 3, 2, 1})) << text;
        EXPECT_EQ(ids(f, 2, 3), (Ids{6, 4, 3})) << text;
        f.beforeId = 6;
        EXPECT_EQ(ids(f, 0, 100), (Ids{4, 3, 2, 1})) << text;
        f.beforeId = 3;
        EXPECT_EQ(ids(f, 0, 1), (Ids{2})) << text;
        f.beforeId.reset();
        EXPECT_EQ(journal->Count(f), 7) << text;
        EXPECT_EQ(journal->Count(f, 3), 3) << text;
        f.pid = "P2";  // with another filter, found through that filter's index
        EXPECT_EQ(ids(f, 0, 100), (Ids{8, 6, 4, 2})) << text;
        EXPECT_EQ(journal->Count(f, 2), 2) << text;
    }
}

TEST(Journal, TwoWritersShareOneJournal) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    auto first = OpenOrFail(path);
    auto second = OpenOrFail(path);
    ASSERT_TRUE(first && second);
    std::string error;
    for (int i = 0; i < 20; ++i) {
        ASSERT_GT(ValueOr(first->Add(Exchange(i, "A", 1, "a", "1")), std::int64_t{0}, error), 0) << error;
        ASSERT_GT(ValueOr(second->Add(Exchange(i, "B", 1, "b", "1")), std::int64_t{0}, error), 0) << error;
    }
    EXPECT_EQ(first->Count({}), 40);
    EXPECT_EQ(second->Count({}), 40);
}

// The window hands records over without waiting; none is lost on the way,
// not even those still queued when the writer goes.
TEST(JournalWriter, WritesEveryRecordHandedOver) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    {
        JournalWriter writer(OpenOrFail(path));
        for (int i = 0; i < 200; ++i) writer.Add(Exchange(i, "P", 1, "x", "1"));
        writer.Flush();
        auto reader = OpenOrFail(path);
        EXPECT_EQ(reader->Count({}), 200);
        for (int i = 0; i < 50; ++i) writer.Add(Exchange(i, "Q", 1, "x", "1"));
        EXPECT_EQ(writer.failures(), 0u) << writer.lastError();
    }
    auto journal = OpenOrFail(path);
    Filter q;
    q.pid = "Q";
    EXPECT_EQ(journal->Count(q), 50);
}

// Damage SQLite meets after opening (a journal too large to be read through
// when opened, a disk that fails while it is in use) sets the file aside as
// opening would: nothing more is written into it, a new journal takes what
// comes next, and it is said once. Both for a program that holds the journal
// itself and for the writer of the window and of runs.
TEST(Journal, DamageFoundInUseSetsTheFileAside) {
    TemporaryDirectory dir("journal");
    // Larger than SQLite's page cache, so that a page zeroed on disk is read again.
    const auto fill = [](const std::filesystem::path& path) {
        auto journal = OpenOrFail(path);
        std::vector<Record> records;
        for (int i = 0; i < 400; ++i) records.push_back(Exchange(i, "P", 1, std::string(10000, 'p'), "1"));
        std::string error;
        EXPECT_EQ(ValueOr(journal->AddAll(records), std::vector<std::int64_t>{}, error).size(), 400u) << error;
    };
    const auto damage = [](const std::filesystem::path& path) {
        constexpr std::uintmax_t kPage = 16384;
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / kPage / 2 * kPage));
        file << std::string(4 * kPage, '\0');
    };
    const auto readAll = [](Journal& journal) { return journal.Find({}, 0, 1000, true).size(); };
    const std::string said = " is damaged; it is kept as ";

    for (const bool writer : {false, true}) {
        const auto path = dir.path() / (writer ? "writer.db" : "journal.db");
        fill(path);
        auto journal = OpenOrFail(path);
        ASSERT_TRUE(journal);
        damage(path);
        std::string bytes;
        {
            std::ifstream damaged(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(damaged), {});
        }
        if (!writer) {
            EXPECT_LT(readAll(*journal), 400u);
            ASSERT_TRUE(journal->Damaged());
            std::string error;
            EXPECT_EQ(ValueOr(journal->Add(Exchange(1, "N", 1, "x", "1")), std::int64_t{0}, error), 0);
            EXPECT_NE(error.find(" is damaged; nothing more is written into it"), std::string::npos) << error;
            OpenNote note;
            auto renewed = Journal::Renew(std::move(journal), &note);
            ASSERT_TRUE(renewed.ok()) << renewed.error().reason;
            EXPECT_NE(note.text.find(said), std::string::npos) << note.text;
            journal = std::move(*renewed);
        } else {
            JournalWriter kept(std::move(journal));
            std::vector<std::string> heard;
            kept.OnNote([&heard](const std::string& note) { heard.push_back(note); });
            std::size_t read = 0;
            kept.Ask([&](Journal* j) { read = readAll(*j); });
            kept.Add(Exchange(1, "N", 1, "x", "1"));
            kept.Flush();
            EXPECT_LT(read, 400u);
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_NE(heard[0].find(said), std::string::npos) << heard[0];
            EXPECT_EQ(kept.notes(), heard);
            EXPECT_EQ(kept.failures(), 0u) << kept.lastError();
        }
        std::filesystem::path aside = path;
        aside += ".damaged-1";
        std::ifstream kept(aside, std::ios::binary);
        EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(kept)), {}) == bytes) << "the damaged file as it was";
        journal = OpenOrFail(path);
        ASSERT_TRUE(journal);
        std::string error;
        if (!writer) {
            EXPECT_GT(ValueOr(journal->Add(Exchange(1, "N", 1, "x", "1")), std::int64_t{0}, error), 0) << error;
        }
        Filter fresh;
        fresh.pid = "N";
        EXPECT_EQ(journal->Count({}), 1) << (writer ? "writer" : "journal");
        EXPECT_EQ(journal->Count(fresh), 1);
    }
}

// Exports list the exchanges as they happened, oldest first, whatever order
// they were chosen in; a set numbers a name that comes again and expects
// success of an exchange the platform refused for its signature (the key is
// the run's, not the journal's), saying why.
TEST(JournalExport, OldestFirstWithNamesOfTheirOwnAndTheKeyLeftToTheRun) {
    std::vector<Record> chosen;  // newest first, as the history lists them
    const struct {
        std::int64_t timeMs;
        std::optional<int> code;
        const char* payload;
    } exchanges[] = {{4000, 1, "<NUM>D</NUM>"}, {3000, -7, "<NUM>C</NUM>"}, {2000, -3, "<NUM>B</NUM>"}, {1000, 1, "<NUM>A</NUM>"}};
    for (const auto& e : exchanges) {
        chosen.push_back(Exchange(e.timeMs, "P1", e.code, e.payload, "1"));
        chosen.back().id = e.timeMs / 1000;
        chosen.back().operation = GbkText(Gbk("3-签收"));
    }
    const std::string set = SetOf(chosen), har = HarOf(chosen);
    std::vector<std::size_t> at;
    for (const char* num : {"<NUM>A", "<NUM>B", "<NUM>C", "<NUM>D"}) at.push_back(set.find(num));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << set;
    std::vector<std::string> started;  // the HAR's bodies are in base64 here: its times tell the order
    constexpr std::string_view kStarted = "\"startedDateTime\": \"";
    for (std::size_t from = har.find(kStarted); from != std::string::npos; from = har.find(kStarted, from + 1)) {
        started.push_back(har.substr(from + kStarted.size(), har.find('"', from + kStarted.size()) - from - kStarted.size()));
    }
    EXPECT_EQ(started.size(), 4u);
    EXPECT_TRUE(std::is_sorted(started.begin(), started.end()) && started.front() != started.back()) << har;
    std::vector<std::string> names, expects;
    std::istringstream lines(set);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("name = ", 0) == 0) names.push_back(line);
        if (line.rfind("expect = ", 0) == 0) expects.push_back(line);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"name = \"3-签收\"", "name = \"3-签收 #2\"", "name = \"3-签收 #3\"",
                                               "name = \"3-签收 #4\""}));
    EXPECT_EQ(expects, (std::vector<std::string>{"expect = 1", "expect = -3", "expect = \"success\"", "expect = 1"}));
    EXPECT_NE(set.find("# refused for its signature when it was kept (-7): the key was wrong; with the right key it succeeds\n"
                       "expect = \"success\""),
              std::string::npos)
        << set;
}

// Questions are answered on the writer's thread after every record handed
// over before them, each record's id told once it is written, and without a
// journal the question still comes (with none) and every record is refused.
TEST(JournalWriter, AnswersQuestionsInTurnWithRecords) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    std::vector<std::int64_t> ids;
    std::int64_t counted = -1;
    {
        JournalWriter writer([&] { return OpenOrFail(path); });
        for (int i = 0; i < 5; ++i) writer.Add(Exchange(i, "P", 1, "x", "1"), [&ids](std::int64_t id) { ids.push_back(id); });
        writer.Ask([&counted](Journal* journal) { counted = journal != nullptr ? journal->Count({}) : -2; });
        writer.Flush();
        EXPECT_EQ(counted, 5);
        EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    }
    JournalWriter without([] { return std::unique_ptr<Journal>(); });
    std::int64_t refusedId = -1;
    without.Add(Exchange(1, "P", 1, "x", "1"), [&refusedId](std::int64_t id) { refusedId = id; });
    without.Ask([&counted](Journal* journal) { counted = journal != nullptr ? journal->Count({}) : -2; });
    without.Flush();
    EXPECT_EQ(refusedId, 0);
    EXPECT_EQ(counted, -2);
    EXPECT_EQ(without.failures(), 1u);
}

// Retention is kept in the background: a journal opened with more than it
// keeps is pruned at once, and one written past it again within a thousand.
TEST(JournalWriter, PrunesToItsRetention) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    {
        auto journal = OpenOrFail(path);
        std::string error;
        for (int i = 0; i < 30; ++i) ValueOr(journal->Add(Exchange(i, "P", 1, "x", "1")), std::int64_t{0}, error);
    }
    JournalWriter writer([&] { return OpenOrFail(path); });
    writer.SetRetention(10, 0);
    writer.Add(Exchange(100, "P", 1, "x", "1"));
    auto reader = OpenOrFail(path);
    // Pruned once nothing waits: soon, but not before the record is written.
    EXPECT_TRUE(Eventually([&] { return reader->Count({}) == 10; }));  // this one and the nine newest of before
    EXPECT_EQ(reader->Find({}, 0, 1)[0].timeMs, 100);
    for (int i = 0; i < 1500; ++i) writer.Add(Exchange(200 + i, "P", 1, "x", "1"));
    writer.Flush();
    EXPECT_TRUE(Eventually([&] { return reader->Count({}) <= 10 + 1000; }));
    EXPECT_EQ(reader->Find({}, 0, 1)[0].timeMs, 1699);  // the newest stays
}

#ifndef _WIN32
// A process killed after its exchanges were kept loses none of them.
TEST(Journal, AKilledWriterLosesNothingKept) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto opened = Journal::Open(path, nullptr);
        auto* journal = opened ? &*opened : nullptr;
        std::string error;
        for (int i = 0; journal != nullptr && i < 100; ++i) ValueOr((*journal)->Add(Exchange(i, "P", 1, "x", "1")), std::int64_t{0}, error);
        ::kill(getpid(), SIGKILL);  // no close, no destructor
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto journal = OpenOrFail(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->Count({}), 100);
}
#endif

}  // namespace
