#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "numbered_kinds.h"
#include "typed_text.h"
#include "result_text.h"
#include "codec/codec.h"
#include "results/curl_command.h"
#include "results/exchange_files.h"
#include "results/exchange_history.h"
#include "results/http_message.h"
#include "gbk_text.h"
#include "scripted_server.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
using namespace orvek::testing;

// The event points into `text` and `content`, which must outlive it.
StageEvent Final(int code, const std::string& text, const std::string& content) {
    StageEvent stage;
    stage.code = code;
    stage.text = text;
    stage.content = content;
    return stage;
}

TEST(OutcomeOf, NamesTheResultOrTheFailure) {
    const std::string complete = Gbk("请求完成。响应实体:");
    const std::string badStatus = Gbk("失败响应头:");
    const std::string refused = Gbk("连接服务器失败!");
    const struct {
        int code;
        const std::string& text;
        std::string content;
        int family;
        const char* outcome;  // UTF-8
    } cases[] = {
        {PROGRESS_COMPLETE, complete, "1\r\nrows", 0, "1 成功"},
        {PROGRESS_COMPLETE, complete, "-7", 0, "-7 MD5签名校验失败，请注意密钥的统一！"},
        {PROGRESS_COMPLETE, complete, "<html>", 1, "请求完成。响应实体:"},
        {PROGRESS_BAD_STATUS, badStatus, "HTTP/1.1 404 Not Found\r\n", 0, "失败响应头: HTTP/1.1 404 Not Found"},
        {PROGRESS_CONNECT_FAILED, refused, "", 2, "连接服务器失败!"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8(OutcomeOf(Final(c.code, c.text, c.content), FamilyNumber(c.family))), c.outcome);
}

// Milliseconds since 1970 of a local time on the day of `dayMs` (now when 0).
std::int64_t LocalMs(int hour, int minute, int second, std::int64_t dayMs = 0) {
    std::time_t day = dayMs == 0 ? std::time(nullptr) : static_cast<std::time_t>(dayMs / 1000);
    std::tm local = LocalCalendar(day);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

KeptExchange Sample(std::uint16_t port) {
    KeptExchange entry;
    entry.timeMs = LocalMs(10, 11, 12);
    entry.family = FamilyNumber(2);
    entry.apiType = ApiNumber(1);
    entry.operation = GbkText(Gbk("A-查询袋记录"));
    entry.host = GbkText("127.0.0.1");
    entry.port = port;
    entry.outcome = GbkText(Gbk("1 成功"));
    entry.totalMs = 12;
    // A body with every awkward byte: quotes, backslashes, CR LF, code page
    // 936, a control byte and a zero byte.
    const std::string body = std::string("cdata=<X>'a\\b\"$`\r\n\xd6\xd0\x01") + '\0' + "z</X>";
    entry.request = "POST /cgi-bin/Orvek.dll?RirXbagnv HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
                    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nContent-Length: " +
                    std::to_string(body.size()) +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n" + body;
    entry.response = "HTTP/1.0 200 OK\r\n\r\n1";
    entry.log = GbkText(Gbk("\r\n连接=>>>127.0.0.1:1..."));
    return entry;
}

// A request whose header lines hold what cmd.exe and PowerShell act on.
KeptExchange HostileHeaders() {
    KeptExchange entry = Sample(8080);
    const std::string probe = "X-Probe: a&b|c<d>e^f%OS%g!h(i)j\"k'l$env:PATH`m\r\nX-Slash: a b\\\r\n";
    entry.request.insert(entry.request.find("\r\n") + 2, probe);
    return entry;
}

// Today's exchange by its time, an earlier one with its date.
TEST(HistoryLine, ShowsTheExchangeAtAGlance) {
    const KeptExchange entry = Sample(8080);
    EXPECT_EQ(Utf8(HistoryLine(entry, LocalMs(23, 0, 0))), "10:11:12  12 ms  1 成功  总单 A-查询袋记录  Std  127.0.0.1:8080");
    const std::int64_t tomorrow = LocalMs(12, 0, 0) + 24 * 3600 * 1000;
    EXPECT_EQ(Utf8(HistoryLine(entry, tomorrow)).substr(5),
              " 10:11  12 ms  1 成功  总单 A-查询袋记录  Std  127.0.0.1:8080");
    EXPECT_EQ(Utf8(HistoryLine(entry, tomorrow)).substr(0, 5), LocalTimeText(entry.timeMs, "%m-%d"));
}

TEST(CurlCommand, SendsTheSameRequestLineHeadersAndBodyFromEveryPosixShell) {
#ifdef _WIN32
    GTEST_SKIP() << "the command is for a POSIX shell with curl, which the Windows test run does not have";
#endif
    // curl orders the header lines its own way: compare them as a set.
    const auto split = [](const std::string& request) {
        const std::size_t end = request.find("\r\n\r\n");
        std::istringstream lines(request.substr(0, end));
        std::vector<std::string> header;
        for (std::string line; std::getline(lines, line);) header.push_back(line);
        std::sort(header.begin() + 1, header.end());
        return std::make_pair(header, request.substr(end + 4));
    };
    // A raw payload may start with '-' and hold any byte, quotes and
    // backslashes and percent signs among them.
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
    const std::string bodies[] = {"", "-7<OP>0</OP>", "a'b\\c%d%%e\\x41\r\n" + every};
    TemporaryDirectory dir("history");
    for (const char* shell : {"bash", "dash"}) {
        for (const std::string& body : bodies) {
            ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
            KeptExchange entry = HostileHeaders();
            entry.port = server.port();
            const std::size_t end = entry.request.find("\r\n\r\n");
            entry.request = entry.request.substr(0, end + 4) + body;
            const std::string contentLength = "Content-Length: ";
            const std::size_t at = entry.request.find(contentLength) + contentLength.size();
            entry.request.replace(at, entry.request.find("\r\n", at) - at, std::to_string(body.size()));
            const std::string command = CurlCommand(entry);
            const std::string file = (dir.path() / "curl.sh").string();
            std::ofstream(file, std::ios::binary | std::ios::trunc) << "exec >/dev/null 2>&1; " + command + " --max-time 10";
            ASSERT_EQ(std::system((std::string(shell) + " " + file).c_str()), 0) << shell << ": " << command;
            server.Join();
            const auto [sentHeader, sentBody] = split(server.received());
            const auto [ourHeader, ourBody] = split(entry.request);
            EXPECT_EQ(sentHeader, ourHeader) << shell;
            EXPECT_EQ(sentBody, ourBody) << shell << ": " << command;
        }
    }
}

#ifdef _WIN32
// cmd.exe runs the command and a stand-in curl.exe records the arguments it
// was handed.
TEST(CurlCommand, CmdExeHandsCurlExactlyItsArguments) {
    TemporaryDirectory dir("curl");
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::filesystem::path standin = std::filesystem::path(std::wstring(self, length)).parent_path() / "curl-standin";
    ASSERT_TRUE(std::filesystem::exists(standin / "curl.exe"));
    const std::wstring path = standin.wstring() + L";" + _wgetenv(L"PATH");
    ASSERT_EQ(_wputenv_s(L"PATH", path.c_str()), 0);
    const std::filesystem::path record = dir.path() / "arguments.txt";
    ASSERT_EQ(_wputenv_s(L"CURL_STANDIN_RECORD", record.wstring().c_str()), 0);

    // Wine's cmd.exe expands %OS% before it takes ^ away, where Windows'
    // leaves ^%OS^% alone: a percent sign is proved by the next test only.
    KeptExchange entry = HostileHeaders();
    entry.request.replace(entry.request.find("%OS%"), 4, "OS");
    // A folder name may hold every character cmd.exe acts on but the quote.
    const std::string bodyFile = PathUtf8(dir.path()) + "\\\xe8\xbd\xbd\xe8\x8d\xb7 a&b^c!e(f)g'h;i\\body.bin";
    const std::string command = CurlCommand(entry, CurlShell::kCmd, bodyFile);
    // cmd.exe /c, as a paste reaches it: in UTF-16, whatever the code page.
    ASSERT_EQ(_wsystem(Utf8Path(command).wstring().c_str()), 0) << command;

    std::ifstream in(record, std::ios::binary);
    std::vector<std::string> received;
    for (std::string line; std::getline(in, line);) received.push_back(line);
    ASSERT_EQ(received, CurlArguments(entry, bodyFile)) << command;
    EXPECT_EQ(received.back(), std::string("@").append(bodyFile));
}
#endif

// cmd.exe expands %NAME% before it takes carets away: with a caret before
// each percent sign, the name it looks for ends in a caret, is never set,
// and the text is left as it was.
TEST(CurlCommand, CmdExeLeavesPercentSignsAlone) {
    const std::string command = CurlCommand(HostileHeaders(), CurlShell::kCmd, "C:\\100%\\b.bin");
    EXPECT_NE(command.find("^%OS^%"), std::string::npos) << command;
    EXPECT_TRUE(command.ends_with(" --data-binary @C:\\100^%\\b.bin")) << command;
}

// No PowerShell here to run it: its single quotes keep $, ` and " as they
// are, and a quote in them is doubled.
TEST(CurlCommand, PowerShellTakesEveryArgumentLiterally) {
    const std::string command = CurlCommand(HostileHeaders(), CurlShell::kPowerShell, "C:\\it's\\b.bin");
    EXPECT_EQ(command.rfind("curl.exe '--http1.0' '-sS' '-i' '-X' 'POST' 'http://127.0.0.1:8080/cgi-bin/Orvek.dll?RirXbagnv'", 0), 0u)
        << command;
    EXPECT_NE(command.find(" '-H' 'X-Probe: a&b|c<d>e^f%OS%g!h(i)j\"k''l$env:PATH`m' "), std::string::npos) << command;
    EXPECT_TRUE(command.ends_with(" '--data-binary' '@C:\\it''s\\b.bin'")) << command;
}

TEST(SignatureIn, FindsTheSignatureTheRequestCarried) {
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const struct {
        std::string request, signature;
    } cases[] = {
        {"POST / HTTP/1.0\r\n\r\n<OP>0</OP><MD5>" + md5 + "</MD5>", md5},
        {"POST / HTTP/1.0\r\n\r\ncdata=%3cOP%3e0%3c%2fOP%3e%3cMD5%3e" + md5 + "%3c%2fMD5%3e", md5},
        {"POST / HTTP/1.0\r\n\r\n<MD5>not-a-signature</MD5>", ""},
        {"POST / HTTP/1.0\r\n\r\n<MD5>" + md5.substr(0, 31), ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SignatureIn(c.request), c.signature) << c.request;
}

TEST(SaveExchange, WritesTheLogAndTheExactBytes) {
    TemporaryDirectory dir("history");
    const KeptExchange entry = Sample(8080);
    std::string error;
    ASSERT_TRUE(Succeeded(SaveExchange(entry, dir.path() / "case1"), error)) << error;
    const auto read = [&](const char* name) {
        std::ifstream in(dir.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("case1.request"), entry.request);
    EXPECT_EQ(read("case1.response"), entry.response);
    EXPECT_EQ(read("case1.log.txt"), entry.log);
#ifndef _WIN32
    // What a customer sent and got is the owner's alone, whatever the umask.
    for (const char* name : {"case1.request", "case1.response", "case1.log.txt"}) {
        const auto permissions = std::filesystem::status(dir.path() / name).permissions();
        EXPECT_EQ(permissions & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;
    }
#endif

    EXPECT_FALSE(Succeeded(SaveExchange(entry, dir.path() / "no-such-dir" / "case2"), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    EXPECT_EQ(ExistingExchangeFiles(dir.path() / "case1").size(), 3u);
    EXPECT_TRUE(ExistingExchangeFiles(dir.path() / "case3").empty());
}

TEST(SaveExchange, NeverFollowsASymbolicLink) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need rights a Windows user seldom has";
#else
    TemporaryDirectory dir("history");
    const auto target = dir.path() / "elsewhere";
    std::ofstream(target, std::ios::binary) << "keep me";
    std::filesystem::create_symlink(target, dir.path() / "case.request");
    std::string error;
    EXPECT_FALSE(Succeeded(SaveExchange(Sample(8080), dir.path() / "case"), error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "case.log.txt"));  // nothing written at all
#endif
}

}  // namespace
