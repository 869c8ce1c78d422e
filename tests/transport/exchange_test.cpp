/*
 * Drives RunExchange and StartExchange against a ScriptedServer on the loopback address and checks
 * the stage codes, stage texts, stored response fields and result of each exchange. Exchange
 * builds a record with Aim and records every StageEvent through the notify callback. It runs the
 * exchange synchronously, then copies the stored header, body and raw response bytes into an
 * Outcome. Two tables of reply scripts, one ordinary and one malformed, feed a single
 * parameterized test in which the server always reads the whole request first. Further tests cover
 * every prefix of a reply, timeouts, an unresolvable host, a refused port, stopping from another
 * thread, ports past 16 bits, long requests and a worker that outlives its starter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "transport/exchange.h"
#include "loopback_record.h"
#include "scripted_server.h"

namespace {

using namespace orvek;
using namespace orvek::testing;

// The stage texts as the user reads them (this file is UTF-8).
const char* ExpectedUtf8(int code) {
    // Gives nullptr for codes with no fixed text, such as PROGRESS_CONNECTING, whose text carries
    // the host and port and is checked separately in ExpectStageTexts.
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

// Stage texts come from the exchange in GBK; converting them lets the tests compare against the
// UTF-8 literals above.
std::string Utf8(const char* gbk) { return GbkToUtf8Text(gbk); }

// The bytes of a response field up to its last non-zero byte, so that zero
// bytes inside what was stored are kept.
std::string Stored(const char (&field)[kResponseField]) {
    // Scans back from the end of the fixed-size field. Example: a field holding 'a', '\0', 'b' and
    // then only zeros gives the three bytes "a\0b", and an all-zero field gives an empty string.
    std::size_t end = kResponseField;
    while (end > 0 && field[end - 1] == '\0') --end;
    return std::string(field, end);
}

// Everything one exchange reported: the stage codes with their texts and contents in arrival
// order, the cause and detail of the last stage that had a cause, the stored fields and the value
// RunExchange returned.
struct Outcome {
    std::vector<int> codes;
    std::vector<std::string> texts;     // UTF-8
    std::vector<std::string> contents;  // what each stage carried
    FailureCause cause = FailureCause::kNone;
    std::string detail;
    std::string responseBytes;
    std::string header;
    std::string body;
    int result = 0;
};

// Declares Content-Length 5, the size of kRequestBody; tests compare what the server received
// against these two strings joined.
const std::string kRequestHeader =
    "POST /cgi-bin/Orvek.dll HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
    "Content-Type: application/xml\r\nConnection: close\r\n\r\n";
const std::string kRequestBody = "<A/>!";

// RunExchange returns only once the exchange has ended, so the notify lambda may capture outcome
// by reference. Cause and detail are overwritten only by stages that carry a cause, so the last
// such stage wins.
Outcome Exchange(const std::string& host, std::uint32_t port, ExchangeLimits limits = {},
                 const std::string& header = kRequestHeader, const std::string& body = kRequestBody) {
    auto record = std::make_unique<ExchangeRecord>();
    Aim(*record, port, header, body, host);
    Outcome outcome;
    record->notify = [&](const StageEvent& stage) {
        outcome.codes.push_back(stage.code);
        outcome.texts.push_back(Utf8(std::string(stage.text).c_str()));
        outcome.contents.emplace_back(stage.content);
        if (stage.cause != FailureCause::kNone) {
            outcome.cause = stage.cause;
            outcome.detail = stage.detail;
        }
    };
    // Called after notify is set so no stage is missed; the fields are read only after RunExchange
    // has returned.
    outcome.result = RunExchange(*record, limits);
    outcome.header = Stored(record->responseHeader);
    outcome.body = Stored(record->responseBody);
    outcome.responseBytes = record->responseBytes;
    return outcome;
}

// The stage sequence when the reply's first line contains "200". kBadStatus is the sequence when
// it does not, and it ends right after the header stage.
const std::vector<int> kCompleted = {PROGRESS_CONNECTING,       PROGRESS_SENDING_HEADER, PROGRESS_SENDING_BODY,
                                     PROGRESS_RECEIVING_HEADER, PROGRESS_RECEIVING_BODY, PROGRESS_COMPLETE};
const std::vector<int> kBadStatus = {PROGRESS_CONNECTING, PROGRESS_SENDING_HEADER, PROGRESS_SENDING_BODY,
                                     PROGRESS_RECEIVING_HEADER, PROGRESS_BAD_STATUS};

// Checks each recorded text against its code. The connecting text embeds the port exactly as
// passed in, so callers must give the same port they used for Exchange.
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

// One scripted reply and what it must leave behind. completes selects kCompleted or kBadStatus,
// and header and body are the expected contents of the two stored fields.
struct ReplyCase {
    const char* name;
    std::vector<ScriptStep> script;  // what the server does after reading the request
    bool completes;
    std::string header;  // what responseHeader holds afterwards, zero bytes included
    std::string body;
};

// The usual script: the reply in one piece, then an orderly close.
std::vector<ScriptStep> Reply(const std::string& bytes) { return {Send(bytes), Close()}; }

// Per these cases, a status line containing "200" anywhere decides success. The header field keeps
// the bytes up to and including the carriage return of the line that ends the block, and the body
// starts after its line feed. Content-Length counts only when positive, case-insensitive and
// followed by a space after the colon; otherwise the body runs to the close. Each field holds at
// most 15999 bytes.
std::vector<ReplyCase> ReplyCases() {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    // "HTTP/1.0 200 " is 13 bytes, so each line totals 16000 bytes, one more than the 15999 a
    // field holds. With "200" present, that last byte lands in the body; without it the body stays
    // empty.
    const std::string longWith200 = "HTTP/1.0 200 " + std::string(16000 - 13, 'x');
    const std::string longWithout = "HTTP/1.0 404 " + std::string(16000 - 13, 'x');
    std::string big;
    // 20000 bytes cycling through a to z, longer than a field, so the body is cut at 15999.
    for (int i = 0; i < 20000; ++i) big.push_back(static_cast<char>('a' + i % 26));
    // In BareLineFeeds a lone "\n" line ends the headers, and the stored header stops before it.
    // In the two- and three-character cases the short line itself ends the block, so the real
    // Content-Length line lands in the body.
    return {
        {"NotFound", Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc"), false, "HTTP/1.1 404 Not Found\r\n", ""},
        {"TwoHundredAnywhere", Reply("HTTP/1.1 500 Error 200\r\n\r\nxyz"), true, "HTTP/1.1 500 Error 200\r\n\r", "xyz"},
        {"LowerCaseLength", Reply(ok + "content-length: 3\r\n\r\nabcdef"), true, ok + "content-length: 3\r\n\r", "abc"},
        {"LengthWithoutSpace", Reply(ok + "Content-Length:3\r\n\r\nabcdef"), true, ok + "Content-Length:3\r\n\r", "abcdef"},
        {"LengthZero", Reply(ok + "Content-Length: 0\r\n\r\nhello"), true, ok + "Content-Length: 0\r\n\r", "hello"},
        {"LengthNegative", Reply(ok + "Content-Length: -5\r\n\r\nhello"), true, ok + "Content-Length: -5\r\n\r", "hello"},
        {"LengthTooLarge", Reply(ok + "Content-Length: 20000\r\n\r\nhello"), true, ok + "Content-Length: 20000\r\n\r",
         "hello"},
        {"NoLength", Reply(ok + "Server: sim\r\n\r\n1 ok"), true, ok + "Server: sim\r\n\r", "1 ok"},
        {"BodyLongerThanLength", Reply(ok + "Content-Length: 4\r\n\r\n123456789"), true, ok + "Content-Length: 4\r\n\r",
         "1234"},
        {"BareLineFeeds", Reply("HTTP/1.0 200 OK\nContent-Length: 2\n\nokzz"), true, "HTTP/1.0 200 OK\nContent-Length: 2\n",
         "ok"},
        {"TwoCharacterLineEndsHeaders", Reply(ok + "Server: x\r\nAB\r\nContent-Length: 1\r\n\r\n5"), true,
         ok + "Server: x\r\nAB\r", "Content-Length: 1\r\n\r\n5"},
        {"ThreeCharacterFirstLineEndsHeaders", Reply(ok + "abc\r\nContent-Length: 1\r\n\r\nX"), true, ok + "abc\r",
         "Content-Length: 1\r\n\r\nX"},
        {"FourCharacterFirstLineDoesNot", Reply(ok + "abcd\r\n\r\nX"), true, ok + "abcd\r\n\r", "X"},
        {"CloseAfterStatusLine", Reply(ok), true, ok, ""},
        {"EmptyAnswer", Reply(""), false, "", ""},
        {"LongStatusLineWith200", Reply(longWith200), true, longWith200.substr(0, 15999), longWith200.substr(15999)},
        {"LongStatusLineWithout200", Reply(longWithout), false, longWithout.substr(0, 15999), ""},
        {"BodyCappedAtLimit", Reply(ok + "\r\n" + big), true, ok + "\r", big.substr(0, 15999)},
        {"LengthAtLimit", Reply(ok + "Content-Length: 15999\r\n\r\n" + big), true, ok + "Content-Length: 15999\r\n\r",
         big.substr(0, 15999)},
    };
}

// Replies no sound server sends: the worker must end each in a defined stage
// with bounded, terminated fields.
std::vector<ReplyCase> HostileCases() {
    using namespace std::string_literals;
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    std::string digits;
    // 40000 digits, so any length above 15999 still has more bytes behind it than a field holds.
    for (int i = 0; i < 40000; ++i) digits.push_back(static_cast<char>('0' + i % 10));
    // A 100000-byte header line: the header field fills at 15999 bytes, and the next 15999 bytes
    // of the same line go to the body field.
    const std::string longLine = ok + "X-Long: " + std::string(100000, 'a') + "\r\n\r\nbody";
    std::string manyLines = ok;
    // 5001 short lines, far more than fit; the overflow again spills into the body field.
    for (int i = 0; i < 5001; ++i) manyLines += "H: v\r\n";
    manyLines += "\r\n1";
    std::string garbage;
    // A fixed seed makes the garbage the same on every run, so a failure repeats.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        char c = static_cast<char>(seed >> 16);
        if (c == '\n' || c == '2') c = 'x';  // no line end, no "200"
        garbage.push_back(c);
    }
    // Prefix for the Content-Length variants below. The expected bodies show that a leading plus
    // and blanks are accepted and that digits stop at the first non-digit, so "6badness" gives 6
    // and "0x10" counts as no length. Only the first of two length lines is used.
    const std::string withLength = ok + "Content-Length: ";
    const std::string notFound = "HTTP/1.0 404 Not Found\r\n";
    // A zero byte ends what the exchange reads as text. A zero inside "200" fails the status, and
    // one before Content-Length hides it, yet the stored fields still hold the bytes after the
    // zero.
    return {
        {"HeaderLineOf100KB", Reply(longLine), true, longLine.substr(0, 15999), longLine.substr(15999, 15999)},
        {"FiveThousandHeaderLines", Reply(manyLines), true, manyLines.substr(0, 15999), manyLines.substr(15999, 15999)},
        {"NulInStatusLineHides200", Reply("HTTP/1.0 2\0" "00 OK\r\n\r\n1"s), false, "HTTP/1.0 2\0" "00 OK\r\n"s, ""},
        {"NulInStatusLineAfter200", Reply("HTTP/1.0 200\0 OK\r\n\r\n1"s), true, "HTTP/1.0 200\0 OK\r\n\r"s, "1"},
        {"NulInHeaderAfterLength", Reply(withLength + "1\0\r\n\r\n12345"s), true, withLength + "1\0\r\n\r"s, "1"},
        {"NulInHeaderHidesLength", Reply(ok + "X: \0\r\nContent-Length: 2\r\n\r\n12345"s), true,
         ok + "X: \0\r\nContent-Length: 2\r\n\r"s, "12345"},
        {"StrayCarriageReturn", Reply(ok + "A: b\rC: d\r\n\r\nxy"), true, ok + "A: b\rC: d\r\n\r", "xy"},
        {"HeaderWithoutColon", Reply(ok + "nonsense line\r\n\r\nxy"), true, ok + "nonsense line\r\n\r", "xy"},
        {"LengthWithTrailingJunk", Reply(withLength + "6badness\r\n\r\n123456789"), true,
         withLength + "6badness\r\n\r", "123456"},
        {"TwoDifferentLengths", Reply(withLength + "2\r\nContent-Length: 5\r\n\r\n123456789"), true,
         withLength + "2\r\nContent-Length: 5\r\n\r", "12"},
        {"Length15999", Reply(withLength + "15999\r\n\r\n" + digits), true, withLength + "15999\r\n\r",
         digits.substr(0, 15999)},
        {"Length16000", Reply(withLength + "16000\r\n\r\n" + digits), true, withLength + "16000\r\n\r",
         digits.substr(0, 15999)},
        {"Length2To31", Reply(withLength + "2147483648\r\n\r\n" + digits), true,
         withLength + "2147483648\r\n\r", digits.substr(0, 15999)},
        {"Length2To64", Reply(withLength + "18446744073709551616\r\n\r\nabc"), true,
         withLength + "18446744073709551616\r\n\r", "abc"},
        {"LengthMinusZero", Reply(withLength + "-0\r\n\r\nabc"), true, withLength + "-0\r\n\r", "abc"},
        {"LengthPlusFive", Reply(withLength + "+5\r\n\r\n123456789"), true, withLength + "+5\r\n\r", "12345"},
        {"LengthAfterBlanks", Reply(withLength + "   7\r\n\r\n123456789"), true, withLength + "   7\r\n\r",
         "1234567"},
        {"LengthInHex", Reply(withLength + "0x10\r\n\r\n123456789"), true, withLength + "0x10\r\n\r", "123456789"},
        {"LengthInStatusLine", Reply("HTTP/1.0 200 Content-Length: 2\r\n\r\n12345"), true,
         "HTTP/1.0 200 Content-Length: 2\r\n\r", "12"},
        {"BodyOneByteOverTheLimit", Reply(ok + "\r\n" + digits.substr(0, 16000)), true, ok + "\r",
         digits.substr(0, 15999)},
        {"BodyShorterThanLengthThenClose", Reply(withLength + "100\r\n\r\n0123456789"), true,
         withLength + "100\r\n\r", "0123456789"},
        {"LengthButNoBody", Reply(withLength + "1\r\n\r\n"), true, withLength + "1\r\n\r", ""},
        {"HeadersNeverEnd", Reply(ok + "A: bcdef\r\n"), true, ok + "A: bcdef\r\n", ""},
        {"StatusLineWithoutLineEnd", Reply("HTTP/1.0 200 OK"), true, "HTTP/1.0 200 OK", ""},
        {"StatusLineEndedByCarriageReturn", Reply("HTTP/1.0 200 OK\rX: y\r\n\r\nb"), true,
         "HTTP/1.0 200 OK\rX: y\r\n\r", "b"},
        {"BareLineFeedAfterCrLfLines", Reply(ok + "A: b\r\n\nbody"), true, ok + "A: b\r\n", "body"},
        {"Http09WithoutStatusLine", Reply("<html>no status</html>\n"), false, "<html>no status</html>\n", ""},
        {"Http09Mentioning200", Reply("<p>200 rows</p>\nmore"), true, "<p>200 rows</p>\nmore", ""},
        {"StatusTwoDigits", Reply("HTTP/1.1 20\r\n\r\n1"), false, "HTTP/1.1 20\r\n", ""},
        {"StatusFourDigits", Reply("HTTP/1.1 2000 OK\r\n\r\n1"), true, "HTTP/1.1 2000 OK\r\n\r", "1"},
        {"StatusJust200", Reply("200\r\n\r\nx"), true, "200\r\n\r", "x"},
        {"OnlyCrLf", Reply("\r\n"), false, "\r\n", ""},
        {"NotFoundWithLargeBody", Reply(notFound + "\r\n" + digits), false, notFound, ""},
        {"GbkHeaderValue", Reply(ok + "Server: \xd6\xd0\xce\xc4\r\n\r\n1"), true, ok + "Server: \xd6\xd0\xce\xc4\r\n\r",
         "1"},
        {"BinaryGarbage", Reply(garbage), false, garbage, ""},
        {"BinaryGarbageAfter200", Reply("200" + garbage), true, ("200" + garbage).substr(0, 15999), ""},
        {"ResetRightAfterConnect", {Reset()}, false, "", ""},
        {"ResetAfterStatusLine", {Send(ok), Pause(150), Reset()}, true, ok, ""},
        {"ResetMidBody", {Send(withLength + "10\r\n\r\n12345"), Pause(150), Reset()}, true,
         withLength + "10\r\n\r", "12345"},
        {"CloseMidHeader", {Send(ok + "Content-Le"), Close()}, true, ok + "Content-Le", ""},
        {"SlowButSteady", {Trickle(ok + "\r\n12", 100), Close()}, true, ok + "\r", "12"},
        {"OneByteAtATime", {Trickle(withLength + "3\r\nServer: s\r\n\r\nabcdef", 1), Close()}, true,
         withLength + "3\r\nServer: s\r\n\r", "abc"},
        {"PauseBetweenHeaderAndBody", {Send(withLength + "4\r\n\r\n"), Pause(200), Send("wxyz"), Close()}, true,
         withLength + "4\r\n\r", "wxyz"},
        {"ZeroBytesInBody", Reply(withLength + "5\r\n\r\n\0a\0bc"s), true, withLength + "5\r\n\r", "\0a\0bc"s},
        // ": x" has three characters: as the first header line it ends the block.
        {"EmptyHeaderName", Reply(ok + ": x\r\n\r\nq"), true, ok + ": x\r", "\r\nq"},
        {"ManyEmptyLines", Reply(ok + "\r\n\r\n\r\nq"), true, ok + "\r", "\r\n\r\nq"},
    };
}

// Makes gtest print a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, EndsInTheExpectedStageWithTheExpectedBytes) {
    const ReplyCase& c = GetParam();
    // The server reads the whole request before running the case's script, so each reply follows
    // the request and the received bytes can be compared.
    std::vector<ScriptStep> script = {ReadRequest()};
    script.insert(script.end(), c.script.begin(), c.script.end());
    ScriptedServer server(script);
    const Outcome outcome = Exchange("127.0.0.1", server.port());
    // Join waits for the server thread so that received() is complete before it is checked.
    server.Join();

    EXPECT_EQ(outcome.codes, c.completes ? kCompleted : kBadStatus);
    ExpectStageTexts(outcome, server.port());
    EXPECT_EQ(outcome.header, c.header);
    EXPECT_EQ(outcome.body, c.body);
    // A completed exchange returns the stored body length; a failed status returns the stage code
    // itself.
    EXPECT_EQ(outcome.result, c.completes ? static_cast<int>(c.body.size()) : PROGRESS_BAD_STATUS);
    EXPECT_EQ(server.received(), kRequestHeader + kRequestBody);

    // Each stage carries the request as sent and the response as stored,
    // the stored texts up to their first zero byte.
    const auto upToZero = [](const std::string& text) { return text.substr(0, text.find('\0')); };
    ASSERT_EQ(outcome.contents.size(), outcome.codes.size());
    for (std::size_t i = 0; i < outcome.codes.size(); ++i) {
        std::string expected;
        switch (outcome.codes[i]) {
            case PROGRESS_SENDING_HEADER: expected = kRequestHeader; break;
            case PROGRESS_SENDING_BODY: expected = kRequestBody; break;
            case PROGRESS_RECEIVING_BODY:
            // Both stages carry the stored header. Stages not listed, connecting and receiving the
            // header, carry empty content.
            case PROGRESS_BAD_STATUS: expected = upToZero(c.header); break;
            case PROGRESS_COMPLETE: expected = upToZero(c.body); break;
            default: break;
        }
        EXPECT_EQ(outcome.contents[i], expected) << ProgressName(outcome.codes[i]);
    }
}

// Test names come from each case's name, which uses only letters and digits as gtest requires.
INSTANTIATE_TEST_SUITE_P(Hostile, ReplyTest, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(ReplyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Tries every cut of one valid reply, from nothing to the whole, each followed by an orderly
// close.
TEST(RunExchange, EveryPrefixOfAValidReplyEndsInADefinedStage) {
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nServer: x\r\n\r\nhello";
    for (std::size_t n = 0; n <= reply.size(); ++n) {
        const std::string prefix = reply.substr(0, n);
        ScriptedServer server({ReadRequest(), Send(prefix), Close()});
        const Outcome outcome = Exchange("127.0.0.1", server.port());
        // Success when "200" appears before the first line feed, or anywhere if there is none;
        // find returns npos then, and substr keeps the whole prefix.
        const bool statusHas200 = prefix.substr(0, prefix.find('\n')).find("200") != std::string::npos;
        EXPECT_EQ(outcome.codes, statusHas200 ? kCompleted : kBadStatus) << n;
        // What was stored is the prefix itself, split between the fields.
        EXPECT_EQ(reply.compare(0, outcome.header.size(), outcome.header), 0) << n;
        // Searching from the header's length skips the line-feed byte that sits between the stored
        // header and the body.
        EXPECT_NE(prefix.find(outcome.body, outcome.header.size()), std::string::npos) << n;
    }
}

// The reply arrives a byte at a time with pauses, and header and body must come out as if sent in
// one piece.
TEST(RunExchange, ReplyInSingleBytesWithPauses) {
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    ScriptedServer server({ReadRequest(), Trickle(reply, 15), Close()});
    const Outcome outcome = Exchange("127.0.0.1", server.port());
    EXPECT_EQ(outcome.codes, kCompleted);
    EXPECT_EQ(outcome.header, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r");
    EXPECT_EQ(outcome.body, "hello");
}

// The .invalid top-level domain is reserved and never resolves. Setup fails before any connecting
// stage, and the server counts no accepted connection.
TEST(RunExchange, UnresolvableHostNeverContactsThePort) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1")});
    const Outcome outcome = Exchange("no-such-host.invalid", server.port());
    EXPECT_EQ(outcome.codes, std::vector<int>{PROGRESS_SETUP_FAILED});
    EXPECT_EQ(outcome.texts, std::vector<std::string>{"域名解析失败。"});
    EXPECT_EQ(outcome.cause, FailureCause::kUnresolved);
    EXPECT_FALSE(outcome.detail.empty());  // the resolver's own words
    EXPECT_EQ(outcome.result, PROGRESS_SETUP_FAILED);
    EXPECT_EQ(outcome.header, "");
    EXPECT_EQ(server.accepted(), 0);
}

// The connect limit is set to 20 s, so finishing under 10 s shows that the refusal, not the
// timeout, ended the attempt.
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
    EXPECT_EQ(outcome.cause, FailureCause::kRefused);
    // Not after the connect limit: the refusal itself ends the wait.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// The server stays silent for 4000 ms while the client waits only 200 ms for data. With nothing
// received, the exchange ends as a bad status with an empty header.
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

TEST(ExchangeStop, EndsAWaitForASilentServerAtOnce) {
    ScriptedServer server({ReadRequest(), Pause(4000), Close()});
    auto record = LoopbackRecord(server.port(), kRequestHeader, kRequestBody);
    record->stop = std::make_shared<ExchangeStop>();
    std::vector<int> codes;
    std::chrono::steady_clock::time_point stopped;
    record->notify = [&](const StageEvent& stage) {
        codes.push_back(stage.code);
        if (stage.code != PROGRESS_RECEIVING_HEADER) return;
        // Stopped from another thread while the worker waits for the answer.
        std::thread([stop = record->stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop->Stop();
        }).detach();
        // Timed from when the stop thread starts, so the bound below includes its 100 ms sleep.
        stopped = std::chrono::steady_clock::now();
    };
    EXPECT_EQ(RunExchange(*record), PROGRESS_BAD_STATUS);
    // Ended by the stop, long before the server's pause or the 30 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(2000));
    EXPECT_EQ(codes, kBadStatus);
}

// Stop is called before RunExchange, so the exchange reports connecting and then connect failed
// without reaching the server's reply.
TEST(ExchangeStop, AStopBeforeTheConnectionEndsItThere) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    auto record = LoopbackRecord(server.port(), kRequestHeader, kRequestBody);
    record->stop = std::make_shared<ExchangeStop>();
    record->stop->Stop();
    std::vector<int> codes;
    record->notify = [&](const StageEvent& stage) { codes.push_back(stage.code); };
    EXPECT_EQ(RunExchange(*record), PROGRESS_CONNECT_FAILED);
    EXPECT_EQ(codes, (std::vector<int>{PROGRESS_CONNECTING, PROGRESS_CONNECT_FAILED}));
}

// responseBytes keeps every received byte, zero bytes and line ends included, unlike the
// zero-trimmed fields.
TEST(RunExchange, KeepsEveryByteTheServerSent) {
    using namespace std::string_literals;
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n1\0\r\n"s;
    ScriptedServer server({ReadRequest(), Send(reply), Close()});
    EXPECT_EQ(Exchange("127.0.0.1", server.port()).responseBytes, reply);
}

// Adding multiples of 65536 leaves the low 16 bits equal to the server's port. The connection
// still reaches it, while the connecting text shows the full 32-bit number.
TEST(RunExchange, PortBeyond16BitsIsShownWholeAndConnectsOnItsLowBits) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    const std::uint32_t port = server.port() + 3u * 65536u;
    const Outcome outcome = Exchange("127.0.0.1", port);
    EXPECT_EQ(outcome.codes, kCompleted);
    ExpectStageTexts(outcome, port);
    EXPECT_EQ(outcome.body, "1");
}

// A 5000-byte filler header and a 20000-byte body must reach the server byte for byte and in
// order.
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
    // The reply was grown past 17000 bytes with 22-byte header lines. Its status contains 200 and
    // it has no Content-Length.
    ScriptedServer server({ReadRequest(), Send(reply), Close()});
    auto record = LoopbackRecord(server.port(), kRequestHeader, kRequestBody);
    // A completed exchange returns the body size, so the result is not negative.
    EXPECT_GE(RunExchange(*record), 0);
    EXPECT_EQ(record->responseHeader[kResponseField - 1], '\0');
    // strlen equal to kResponseField - 1 shows the field was filled up to its last byte but one
    // and then terminated.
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
        // A shared_ptr moved into StartExchange. When this scope ends the test holds no reference,
        // so the worker's own copy is what keeps the record alive.
        auto record = std::make_shared<ExchangeRecord>();
        Aim(*record, server.port(), kRequestHeader, kRequestBody);
        // notify runs on the worker thread, so codes and body are guarded by the mutex that the
        // waiting test holds.
        record->notify = [&](const StageEvent& stage) {
            std::lock_guard<std::mutex> lock(mutex);
            codes.push_back(stage.code);
            if (stage.code == PROGRESS_COMPLETE) body = stage.content;
            if (IsFinalProgress(stage.code)) finished.notify_all();
        };
        ASSERT_TRUE(StartExchange(std::move(record)));
    }
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a wake-up that comes early or without cause, and 10 s bounds the wait
    // if no final stage arrives.
    ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(10), [&] { return !codes.empty() && IsFinalProgress(codes.back()); }));
    EXPECT_EQ(codes, kCompleted);
    EXPECT_EQ(body, "1");
}

}  // namespace
