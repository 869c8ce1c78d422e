#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec.h"
#include "exchange.h"
#include "scripted_server.h"

namespace {

using namespace orvek;
using namespace orvek::testing;

// The stage texts as the user reads them (this file is UTF-8).
const char* ExpectedUtf8(int code) {
    switch (code) {
        case PROGRESS_SENDING_HEADER: return "发送=>>>请求头:";
        case PROGRESS_SENDING_BODY: return "发送=>>>POST数据:";
        case PROGRESS_RECEIVING_HEADER: return "接收=<<< 服务器响应头:";
        case PROGRESS_RECEIVING_BODY: return "接收=<<< 服务器响应实体:";
        case PROGRESS_COMPLETE: return "请求完成。响应实体:";
        case PROGRESS_BAD_STATUS: return "失败响应头:";
        case PROGRESS_NO_SOCKET: return "套节字创建失败。";
        case PROGRESS_CONNECT_FAILED: return "连接服务器失败!";
        default: return nullptr;
    }
}

std::string Utf8(const char* gbk) {
    char out[512];
    return GbkToUtf8(gbk, out, sizeof out);
}

// The bytes of a response field up to its last non-zero byte, so that zero
// bytes inside what was stored are kept.
std::string Stored(const char (&field)[kResponseField]) {
    std::size_t end = kResponseField;
    while (end > 0 && field[end - 1] == '\0') --end;
    return std::string(field, end);
}

struct Outcome {
    std::vector<int> codes;
    std::vector<std::string> texts;  // UTF-8
    std::string header;
    std::string body;
    int result = 0;
};

const std::string kRequestHeader =
    "POST /cgi-bin/Orvek.dll HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
    "Content-Type: application/xml\r\nConnection: close\r\n\r\n";
const std::string kRequestBody = "<A/>!";

Outcome Exchange(const std::string& host, std::uint32_t port, ExchangeLimits limits = {},
                 const std::string& header = kRequestHeader, const std::string& body = kRequestBody) {
    auto record = std::make_unique<ExchangeRecord>();
    std::snprintf(record->host, sizeof record->host, "%s", host.c_str());
    record->port = port;
    record->requestHeader = header;
    record->requestBody = body;
    Outcome outcome;
    record->notify = [&](int code) {
        outcome.codes.push_back(code);
        outcome.texts.push_back(Utf8(record->statusText));
    };
    outcome.result = RunExchange(*record, limits);
    outcome.header = Stored(record->responseHeader);
    outcome.body = Stored(record->responseBody);
    return outcome;
}

const std::vector<int> kCompleted = {PROGRESS_CONNECTING,       PROGRESS_SENDING_HEADER, PROGRESS_SENDING_BODY,
                                     PROGRESS_RECEIVING_HEADER, PROGRESS_RECEIVING_BODY, PROGRESS_COMPLETE};
const std::vector<int> kBadStatus = {PROGRESS_CONNECTING, PROGRESS_SENDING_HEADER, PROGRESS_SENDING_BODY,
                                     PROGRESS_RECEIVING_HEADER, PROGRESS_BAD_STATUS};

void ExpectStageTexts(const Outcome& outcome, std::uint32_t port) {
    ASSERT_EQ(outcome.codes.size(), outcome.texts.size());
    for (std::size_t i = 0; i < outcome.codes.size(); ++i) {
        const int code = outcome.codes[i];
        if (code == PROGRESS_CONNECTING) {
            EXPECT_EQ(outcome.texts[i], "连接=>>>127.0.0.1:" + std::to_string(port) + "...");
        } else {
            ASSERT_NE(ExpectedUtf8(code), nullptr) << code;
            EXPECT_EQ(outcome.texts[i], ExpectedUtf8(code)) << ProgressName(code);
        }
    }
}

struct ReplyCase {
    const char* name;
    std::string reply;
    bool completes;
    std::string header;  // what responseHeader holds afterwards
    std::string body;
};

std::vector<ReplyCase> ReplyCases() {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    const std::string longWith200 = "HTTP/1.0 200 " + std::string(16000 - 13, 'x');
    const std::string longWithout = "HTTP/1.0 404 " + std::string(16000 - 13, 'x');
    std::string big;
    for (int i = 0; i < 20000; ++i) big.push_back(static_cast<char>('a' + i % 26));
    return {
        {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", false, "HTTP/1.1 404 Not Found\r\n", ""},
        {"TwoHundredAnywhere", "HTTP/1.1 500 Error 200\r\n\r\nxyz", true, "HTTP/1.1 500 Error 200\r\n\r", "xyz"},
        {"LowerCaseLength", ok + "content-length: 3\r\n\r\nabcdef", true, ok + "content-length: 3\r\n\r", "abc"},
        {"LengthWithoutSpace", ok + "Content-Length:3\r\n\r\nabcdef", true, ok + "Content-Length:3\r\n\r", "abcdef"},
        {"LengthZero", ok + "Content-Length: 0\r\n\r\nhello", true, ok + "Content-Length: 0\r\n\r", "hello"},
        {"LengthNegative", ok + "Content-Length: -5\r\n\r\nhello", true, ok + "Content-Length: -5\r\n\r", "hello"},
        {"LengthTooLarge", ok + "Content-Length: 20000\r\n\r\nhello", true, ok + "Content-Length: 20000\r\n\r",
         "hello"},
        {"NoLength", ok + "Server: sim\r\n\r\n1 ok", true, ok + "Server: sim\r\n\r", "1 ok"},
        {"BodyLongerThanLength", ok + "Content-Length: 4\r\n\r\n123456789", true, ok + "Content-Length: 4\r\n\r",
         "1234"},
        {"BareLineFeeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nokzz", true, "HTTP/1.0 200 OK\nContent-Length: 2\n",
         "ok"},
        {"TwoCharacterLineEndsHeaders", ok + "Server: x\r\nAB\r\nContent-Length: 1\r\n\r\n5", true,
         ok + "Server: x\r\nAB\r", "Content-Length: 1\r\n\r\n5"},
        {"ThreeCharacterFirstLineEndsHeaders", ok + "abc\r\nContent-Length: 1\r\n\r\nX", true, ok + "abc\r",
         "Content-Length: 1\r\n\r\nX"},
        {"FourCharacterFirstLineDoesNot", ok + "abcd\r\n\r\nX", true, ok + "abcd\r\n\r", "X"},
        {"CloseAfterStatusLine", ok, true, ok, ""},
        {"EmptyAnswer", "", false, "", ""},
        {"LongStatusLineWith200", longWith200, true, longWith200.substr(0, 15999), longWith200.substr(15999)},
        {"LongStatusLineWithout200", longWithout, false, longWithout.substr(0, 15999), ""},
        {"BodyCappedAtLimit", ok + "\r\n" + big, true, ok + "\r", big.substr(0, 15999)},
        {"LengthAtLimit", ok + "Content-Length: 15999\r\n\r\n" + big, true, ok + "Content-Length: 15999\r\n\r",
         big.substr(0, 15999)},
    };
}

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, EndsInTheExpectedStageWithTheExpectedBytes) {
    const ReplyCase& c = GetParam();
    ScriptedServer server({ReadRequest(), Send(c.reply), Close()});
    const Outcome outcome = Exchange("127.0.0.1", server.port());
    server.Join();

    EXPECT_EQ(outcome.codes, c.completes ? kCompleted : kBadStatus);
    ExpectStageTexts(outcome, server.port());
    EXPECT_EQ(outcome.header, c.header);
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_EQ(outcome.result, c.completes ? static_cast<int>(c.body.size()) : PROGRESS_BAD_STATUS);
    EXPECT_EQ(server.received(), kRequestHeader + kRequestBody);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(ReplyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunExchange, UnresolvableHostNeverContactsThePort) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1")});
    const Outcome outcome = Exchange("no-such-host.invalid", server.port());
    EXPECT_EQ(outcome.codes, std::vector<int>{PROGRESS_SETUP_FAILED});
    EXPECT_EQ(outcome.texts, std::vector<std::string>{"域名解析失败。"});
    EXPECT_EQ(outcome.result, PROGRESS_SETUP_FAILED);
    EXPECT_EQ(outcome.header, "");
    EXPECT_EQ(server.accepted(), 0);
}

TEST(RunExchange, RefusedPortFailsAtOnce) {
    RefusedPort refused;
    ExchangeLimits limits;
    limits.connectTimeoutMs = 20000;
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = Exchange("127.0.0.1", refused.port(), limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.codes, (std::vector<int>{PROGRESS_CONNECTING, PROGRESS_CONNECT_FAILED}));
    ExpectStageTexts(outcome, refused.port());
    EXPECT_EQ(outcome.result, PROGRESS_CONNECT_FAILED);
    // Not after the connect limit: the refusal itself ends the wait.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(RunExchange, SilentServerEndsWithBadStatusAfterTheReceiveTimeout) {
    ScriptedServer server({ReadRequest(), Pause(4000), Close()});
    ExchangeLimits limits;
    limits.ioTimeoutMs = 200;
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = Exchange("127.0.0.1", server.port(), limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.codes, kBadStatus);
    EXPECT_EQ(outcome.header, "");
    // The client gave up on its own, well before the server closed.
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST(RunExchange, PortBeyond16BitsIsShownWholeAndConnectsOnItsLowBits) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    const std::uint32_t port = server.port() + 3u * 65536u;
    const Outcome outcome = Exchange("127.0.0.1", port);
    EXPECT_EQ(outcome.codes, kCompleted);
    ExpectStageTexts(outcome, port);
    EXPECT_EQ(outcome.body, "1");
}

TEST(RunExchange, SendsLongHeaderAndBodyWhole) {
    std::string body;
    for (int i = 0; i < 20000; ++i) body.push_back(static_cast<char>('A' + i % 23));
    std::string header = "POST /cgi-bin/Orvek.dll?RirTransnv HTTP/1.0\r\nX-Filler: " + std::string(5000, 'f') +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n7"), Close()});
    const Outcome outcome = Exchange("127.0.0.1", server.port(), {}, header, body);
    server.Join();
    EXPECT_EQ(outcome.codes, kCompleted);
    EXPECT_EQ(server.received(), header + body);
}

TEST(RunExchange, ResponseFieldsStayTerminatedForAnyReply) {
    // A status line that fills the field and header lines that would run
    // past it: the field must still end in a zero byte.
    std::string reply = "HTTP/1.0 200 OK\r\n";
    while (reply.size() < 17000) reply += "X-Header: 0123456789\r\n";
    ScriptedServer server({ReadRequest(), Send(reply), Close()});
    auto record = std::make_unique<ExchangeRecord>();
    std::snprintf(record->host, sizeof record->host, "127.0.0.1");
    record->port = server.port();
    record->requestHeader = kRequestHeader;
    record->requestBody = kRequestBody;
    EXPECT_GE(RunExchange(*record), 0);
    EXPECT_EQ(record->responseHeader[kResponseField - 1], '\0');
    EXPECT_EQ(std::strlen(record->responseHeader), kResponseField - 1);
    EXPECT_EQ(std::string(record->responseHeader), reply.substr(0, kResponseField - 1));
}

TEST(StartExchange, WorkerKeepsTheRecordAliveAfterTheStarterLetsGo) {
    ScriptedServer server({ReadRequest(), Pause(100), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<int> codes;
    std::string body;
    {
        auto record = std::make_shared<ExchangeRecord>();
        std::snprintf(record->host, sizeof record->host, "127.0.0.1");
        record->port = server.port();
        record->requestHeader = kRequestHeader;
        record->requestBody = kRequestBody;
        ExchangeRecord* raw = record.get();
        record->notify = [&, raw](int code) {
            std::lock_guard<std::mutex> lock(mutex);
            codes.push_back(code);
            if (code == PROGRESS_COMPLETE) body = raw->responseBody;
            if (IsFinalProgress(code)) finished.notify_all();
        };
        ASSERT_TRUE(StartExchange(std::move(record)));
    }
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(10), [&] { return !codes.empty() && IsFinalProgress(codes.back()); }));
    EXPECT_EQ(codes, kCompleted);
    EXPECT_EQ(body, "1");
}

TEST(ExchangeRecord, ClearZeroesEveryField) {
    auto record = std::make_unique<ExchangeRecord>();
    record->notify = [](int) {};
    record->port = 8080;
    std::memset(record->host, 'h', sizeof record->host);
    std::memset(record->urlPath, 'u', sizeof record->urlPath);
    record->requestHeader = "header";
    record->requestBody = "body";
    std::memset(record->responseHeader, 'r', sizeof record->responseHeader);
    std::memset(record->responseBody, 'b', sizeof record->responseBody);
    std::memset(record->statusText, 's', sizeof record->statusText);
    record->Clear();
    const ExchangeRecord zero;
    EXPECT_FALSE(record->notify);
    EXPECT_EQ(record->port, 0u);
    EXPECT_EQ(std::memcmp(record->host, zero.host, sizeof zero.host), 0);
    EXPECT_EQ(std::memcmp(record->urlPath, zero.urlPath, sizeof zero.urlPath), 0);
    EXPECT_TRUE(record->requestHeader.empty());
    EXPECT_TRUE(record->requestBody.empty());
    EXPECT_EQ(Stored(record->responseHeader), "");
    EXPECT_EQ(Stored(record->responseBody), "");
    EXPECT_EQ(std::memcmp(record->statusText, zero.statusText, sizeof zero.statusText), 0);
}

}  // namespace
