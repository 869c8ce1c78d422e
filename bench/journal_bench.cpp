// The journal at scale: a journal of N exchanges of realistic sizes (made
// once and kept at the given path), then the history's first screen, each
// filter and searches timed over repeated runs (median and p95), and the
// file's size per exchange.
//
//   journal_bench PATH [N]      (default 1,000,000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "journal/journal.h"

namespace {

using namespace orvek;
using namespace orvek::journal;

const char* const kAnswers[] = {"1\r\n\xc8\xa1\xbc\xfe\xb3\xc9\xb9\xa6",  // 取件成功
                                "-3\r\n\xb8\xc3\xc6\xb1\xd2\xb5\xce\xf1\xbc\xc7\xc2\xbc\xd2\xd1\xbe\xad\xcb\xcd\xb4\xef",
                                "-12\r\n<PID>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3", ""};

Record Generated(std::int64_t i) {
    Record record;
    record.timeMs = 1'760'000'000'000 + i * 2000;  // an exchange every two seconds
    record.host = GbkText(i % 7 == 0 ? "10.1.0.7" : "127.0.0.1");
    record.port = 8080;
    record.family = orvek::kFamilies[i % 3];
    record.operation = GbkText(std::to_string(i % 10) + "-op");
    record.apiType = orvek::kApiTypes[i % 3];
    record.pid = GbkText(std::string("P").append(std::to_string(i % 2000)));
    record.cid = GbkText("\xcf\xd6\xbd\xf0");  // 现金
    const int kind = static_cast<int>(i % 4);
    const int codes[] = {1, -3, -12};
    if (kind < 3) record.code = codes[kind];
    record.result = kind == 0 ? ExchangeResult::kSuccess : kind < 3 ? ExchangeResult::kFailure : ExchangeResult::kNoAnswer;
    record.outcome = GbkText(kAnswers[kind]);
    record.connectMs = 1;
    record.sendMs = 2;
    record.firstByteMs = 3;
    record.bodyMs = 1;
    record.totalMs = 7;
    record.payload = GbkText(std::string("<OP>")
                         .append(std::to_string(i % 10))
                         .append("</OP>\r\n<DATE>2026.12.13 10:00:00</DATE>\r\n<PID>")
                         .append(record.pid.bytes())
                         .append("</PID>\r\n<CID>\xcf\xd6\xbd\xf0</CID>\r\n<NUM>TS")
                         .append(std::to_string(1'000'000'000 + i))
                         .append("CN</NUM>"));
    record.request = "POST /cgi-bin/Orvek.dll?RirTrans HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/4.0 "
                     "(compatible; MSIE 6.0; Windows NT 5.0)\r\nContent-Length: 300\r\nContent-Type: "
                     "application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n" +
                     std::string(300, 'e');
    record.response = "HTTP/1.0 200 OK\r\nDate: Sun, 13 Dec 2026 10:00:00 GMT\r\nConnection: close\r\nContent-Type: "
                      "text/plain; charset=GBK\r\nContent-Length: 20\r\n\r\n" + std::string(kAnswers[kind]);
    record.log = GbkText(std::string(1400, 'l'));
    return record;
}

double Milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Time(const char* name, const std::function<void()>& work, int runs = 21) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(Milliseconds(work));
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.2f ms  p95 %8.2f ms\n", name, times[times.size() / 2],
                times[static_cast<std::size_t>(static_cast<double>(times.size()) * 0.95)]);
}

}  // namespace

// What keeping an exchange costs, in a journal of its own beside PATH: one
// at a time and searchable at once (Add), and as the window's writer keeps
// them (rows in transactions of 100, the search index behind them).
void RecordingCost(const std::filesystem::path& beside) {
    std::filesystem::path path = beside;
    path += ".recording";
    for (const char* extra : {"", "-wal", "-shm"}) std::filesystem::remove(std::filesystem::path(path) += extra);
    auto opened = Journal::Open(path, nullptr);
    Journal& journal = **opened;
    constexpr int kCount = 3000;
    const double single = Milliseconds([&] {
        for (int i = 0; i < kCount; ++i) (void)journal.Add(Generated(i));
    });
    double rows = 0, index = 0;
    for (int i = 0; i < kCount; i += 100) {
        std::vector<Record> records;
        for (int k = i; k < i + 100; ++k) records.push_back(Generated(k));
        rows += Milliseconds([&] { (void)journal.AddAll(records); });
        index += Milliseconds([&] { journal.IndexText(100); });
    }
    std::printf("recording: one at a time, searchable at once   %6.0f us an exchange\n", single * 1000 / kCount);
    std::printf("recording: in transactions of 100              %6.0f us an exchange\n", rows * 1000 / kCount);
    std::printf("recording: the search index, when nothing waits %5.0f us an exchange\n", index * 1000 / kCount);
    opened = Error{};  // closed, then gone
    for (const char* extra : {"", "-wal", "-shm"}) std::filesystem::remove(std::filesystem::path(path) += extra);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: journal_bench PATH [N]\n");
        return 64;
    }
    const std::filesystem::path path = Utf8Path(argv[1]);
    const std::int64_t n = argc > 2 ? std::atoll(argv[2]) : 1'000'000;
    auto opened = Journal::Open(path, nullptr);
    if (const Error* error = opened.failed()) {
        std::fprintf(stderr, "%s\n", error->reason.c_str());
        return 1;
    }
    Journal& journal = **opened;
    if (n == 0) return 0;  // an empty journal, made
    const std::int64_t have = journal.Count({});
    if (have < n) {
        // As the window's writer keeps them: in transactions of many, the
        // search index behind.
        const double ms = Milliseconds([&] {
            for (std::int64_t i = have; i < n; i += 100) {
                std::vector<Record> records;
                for (std::int64_t k = i; k < std::min(n, i + 100); ++k) records.push_back(Generated(k));
                if (const auto kept = journal.AddAll(records); !kept) {
                    std::fprintf(stderr, "%s\n", kept.error().reason.c_str());
                    std::exit(1);
                }
                journal.IndexText(100);
            }
        });
        std::printf("made %lld exchanges: %.1f us each\n", static_cast<long long>(n - have), ms * 1000 / static_cast<double>(n - have));
    }
    RecordingCost(path);
    std::error_code size;
    std::printf("journal: %lld exchanges, %.0f bytes each\n", static_cast<long long>(n),
                static_cast<double>(std::filesystem::file_size(path, size)) / static_cast<double>(n));

    Time("first screen (newest 50)", [&] { journal.Find({}, 0, 50); });
    const std::int64_t newest = journal.Find({}, 0, 1).at(0).id;
    Time("a screen 10,000 rows down", [&] {
        Filter page;
        page.beforeId = newest - 10'000;  // as the history asks for its next page
        journal.Find(page, 0, 50);
    });
    // A search as `journal search --limit 50` and the window make it: the
    // first screen, and how many match counted to 10,000.
    const auto filtered = [&](const char* name, Filter filter) {
        Time(name, [&] {
            journal.Find(filter, 0, 50);
            if (!filter.text.empty()) journal.Count(filter, 10'001);
        });
    };
    Filter f;
    f.result = ExchangeResult::kNoAnswer;
    filtered("result: no answer", f);
    f = {};
    f.code = -12;
    filtered("code -12", f);
    f = {};
    f.pid = "P1999";
    filtered("PID P1999 (1 in 2,000)", f);
    f = {};
    f.installation = "10.1.0.7:8080";
    filtered("installation", f);
    f = {};
    f.fromMs = 1'760'000'000'000 + (n / 2) * 2000;
    f.toMs = *f.fromMs + 3'600'000;
    filtered("one hour, mid-journal", f);
    f = {};
    f.text = "TS1000999999";  // one exchange's item number
    filtered("text: one item number", f);
    f = {};
    f.text = "\xd2\xd1\xbe\xad\xcb\xcd\xb4\xef";  // 已经送达: in a quarter of the answers
    f.text = GbkToUtf8Text(f.text);
    filtered("text: Chinese in many answers", f);
    f = {};
    f.text = "TS1000999999";
    f.pid = "P1999";
    filtered("text and PID", f);
    // One and two characters, through the index of characters and pairs.
    f = {};
    f.text = GbkToUtf8Text("\xcf\xd6");  // 现: in every payload's CID
    filtered("text: one Chinese character, everywhere", f);
    f.text = GbkToUtf8Text("\xcb\xcd\xb4\xef");  // 送达: in a quarter of the answers
    filtered("text: two Chinese characters", f);
    f.text = "-3";
    filtered("text: a code, -3", f);
    f.text = GbkToUtf8Text("\xd6\xd0");  // 中: nowhere
    filtered("text: one character found nowhere", f);
    f.text = "TS1000999999";
    f.text = "\xe9\x98\xbf";  // 阿: nowhere either
    filtered("text: one character, nowhere (UTF-8)", f);
    Time("open the journal", [&] { auto again = Journal::Open(path, nullptr); });
    return 0;
}
