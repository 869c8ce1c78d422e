#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "gbk_text.h"
#include "journal.h"
#include "journal_writer.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
using namespace orvek::journal;
using namespace orvek::testing;

std::unique_ptr<Journal> OpenOrFail(const std::filesystem::path& path, OpenNote* note = nullptr) {
    auto opened = Journal::Open(path, note);
    if (auto* error = std::get_if<std::string>(&opened)) {
        ADD_FAILURE() << *error;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Journal>>(opened));
}

// An exchange as the window keeps it: GBK text, every byte value in the answer.
Record Exchange(std::int64_t timeMs, const std::string& pidUtf8, std::optional<int> code, const std::string& payloadUtf8,
                const std::string& answerUtf8) {
    Record record;
    record.timeMs = timeMs;
    record.host = "127.0.0.1";
    record.port = 8080;
    record.family = 0;
    record.operation = Gbk("0-取件");
    record.apiType = 1;
    record.pid = Gbk(pidUtf8);
    record.cid = Gbk("现金");
    record.code = code;
    record.result = !code ? Result::kNoAnswer : *code > 0 ? Result::kSuccess : Result::kFailure;
    record.outcome = Gbk(code ? std::to_string(*code) : "连接服务器失败!");
    record.connectMs = 1;
    record.totalMs = 12;
    record.payload = Gbk(payloadUtf8);
    record.request = "POST /cgi-bin/Orvek.dll?RirTrans HTTP/1.0\r\n\r\ncdata=" + record.payload + std::string("\0\xff", 2);
    record.response = "HTTP/1.0 200 OK\r\nX-Note: header-only\r\n\r\n" + Gbk(answerUtf8);
    record.log = Gbk("\r\n连接=>>>127.0.0.1:8080...");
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
            ids.push_back(journal->Add(Exchange(1000 + i, "P" + std::to_string(i), 1, "<OP>0</OP>", "1\r\n取件成功"), &error));
            ASSERT_GT(ids.back(), 0) << error;
        }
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
    other.host = "10.0.0.2";
    other.family = 1;
    other.operation = Gbk("4-异常");
    const Record records[] = {
        Exchange(1000, "P1", 1, "<OP>0</OP><CID>现金</CID>", "1\r\n取件成功"),
        Exchange(2000, "P2", std::nullopt, "<OP>A</OP>", ""),
        Exchange(3000, "P1", -12, "100%_done", "-12\r\n<PID>数据错误"),
        other,
    };
    for (const Record& record : records) ASSERT_GT(journal->Add(record, &error), 0) << error;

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
        {"success", filter([](Filter& f) { f.result = Result::kSuccess; }), {"P1"}},
        {"failure", filter([](Filter& f) { f.result = Result::kFailure; }), {"P9", "P1"}},
        {"no answer", filter([](Filter& f) { f.result = Result::kNoAnswer; }), {"P2"}},
        {"code", filter([](Filter& f) { f.code = -12; }), {"P1"}},
        {"family", filter([](Filter& f) { f.family = 1; }), {"P9"}},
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
    for (int i = 0; i < 10; ++i) ASSERT_GT(journal->Add(Exchange(i * kDay, "P" + std::to_string(i), 1, "x", "1"), &error), 0);
    EXPECT_EQ(journal->Prune(7, 0, 0), 3);
    EXPECT_EQ(journal->Count({}), 7);
    EXPECT_EQ(Utf8(journal->Find({}, 6, 1)[0].pid), "P3");
    EXPECT_EQ(journal->Prune(0, 3, 10 * kDay), 4);  // older than three days before day 10
    EXPECT_EQ(journal->Count({}), 3);
    Filter text;
    text.text = "x\n";  // the search text went with its records
    EXPECT_EQ(journal->Count(text), 3);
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
                for (int i = 0; i < 50; ++i) journal->Add(Exchange(i, "P", 1, std::string(2000, 'p'), "1"), &error);
            }
            std::filesystem::resize_file(path, 1000);
        } else {
            sqlite3* db = nullptr;
            sqlite3_open(path.string().c_str(), &db);
            sqlite3_exec(db, std::string(kind) == "newer" ? "CREATE TABLE t(x); PRAGMA user_version = 99;" : "CREATE TABLE t(x);",
                         nullptr, nullptr, nullptr);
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
        EXPECT_GT(journal->Add(Exchange(1, "P", 1, "x", "1"), &error), 0) << c.kind << ": " << error;
        EXPECT_EQ(journal->Count({}), 1) << c.kind;
    }
    // A folder where the file should be is not taken for one, nor moved.
    std::filesystem::create_directory(dir.path() / "folder.db");
    EXPECT_TRUE(std::holds_alternative<std::string>(Journal::Open(dir.path() / "folder.db", nullptr)));
#ifndef _WIN32
    ASSERT_EQ(mkfifo((dir.path() / "fifo.db").c_str(), 0600), 0);
    EXPECT_TRUE(std::holds_alternative<std::string>(Journal::Open(dir.path() / "fifo.db", nullptr)));
#endif
}

TEST(Journal, TwoWritersShareOneJournal) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    auto first = OpenOrFail(path);
    auto second = OpenOrFail(path);
    ASSERT_TRUE(first && second);
    std::string error;
    for (int i = 0; i < 20; ++i) {
        ASSERT_GT(first->Add(Exchange(i, "A", 1, "a", "1"), &error), 0) << error;
        ASSERT_GT(second->Add(Exchange(i, "B", 1, "b", "1"), &error), 0) << error;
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

// Retention is kept in the background: a journal opened with more than it
// keeps is pruned at once, and one written past it again within a thousand.
TEST(JournalWriter, PrunesToItsRetention) {
    TemporaryDirectory dir("journal");
    const auto path = dir.path() / "journal.db";
    {
        auto journal = OpenOrFail(path);
        std::string error;
        for (int i = 0; i < 30; ++i) journal->Add(Exchange(i, "P", 1, "x", "1"), &error);
    }
    JournalWriter writer([&] { return OpenOrFail(path); });
    writer.SetRetention(10, 0);
    writer.Add(Exchange(100, "P", 1, "x", "1"));
    writer.Flush();
    auto reader = OpenOrFail(path);
    EXPECT_EQ(reader->Count({}), 10);  // this one and the nine newest of before
    EXPECT_EQ(reader->Find({}, 0, 1)[0].timeMs, 100);
    for (int i = 0; i < 1500; ++i) writer.Add(Exchange(200 + i, "P", 1, "x", "1"));
    writer.Flush();
    EXPECT_LE(reader->Count({}), 10 + 1000);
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
        auto* journal = std::get_if<std::unique_ptr<Journal>>(&opened);
        std::string error;
        for (int i = 0; journal != nullptr && i < 100; ++i) (*journal)->Add(Exchange(i, "P", 1, "x", "1"), &error);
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
