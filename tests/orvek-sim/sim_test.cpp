/*
 * Tests the orvek-sim simulator both through Platform::Handle directly and through SimServer over
 * loopback HTTP. Signed appends an <MD5> element holding the hex MD5 of payload plus key. Code
 * wraps a signed payload for one family in the kRaw API type and returns only the result code.
 * Most Platform tests run an ordered sequence against one instance, because its state (delivered
 * items, bags, master orders, dispatches, item history) carries from case to case. The last tests
 * cover the server's HTTP refusals with their log lines, and how LogLine and Printable escape
 * request text.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>

#include <memory>
#include <string>
#include <vector>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "result_text.h"
#include "codec/codec.h"
#include "request/assembly.h"
#include "request/catalogue.h"
#include "transport/exchange.h"
#include "gbk_text.h"
#include "loopback_record.h"
#include "orvek-sim/sim_server.h"

namespace {

using namespace orvek;
using namespace orvek::sim;
using orvek::testing::Gbk;

// A fixed local time for every sample payload, so built payloads are the same on each run.
const LocalTime kWhen{2013, 5, 7, 14, 3, 9};
// The key the default simulator accepts, as the signature tests show; used by Signed's default and
// the assembled samples.
const char kKey[] = "uopa6830CVY";

std::string Signed(const std::string& payload, const std::string& key = kKey) {
    // 32 hex digits plus the terminating NUL.
    char digest[33];
    // The digest covers the payload followed by the key, but only the payload and the digest
    // element are returned.
    const std::string bytes = payload + key;
    Md5HexDigest(bytes.data(), static_cast<std::uint32_t>(bytes.size()), digest);
    return payload + "<MD5>" + digest + "</MD5>";
}

std::int32_t Code(Platform& platform, int family, const std::string& payload) {
    return platform.Handle({FamilyNumber(family), ApiType::kRaw, Signed(payload)}).code;
}

TEST(ParseElements, TakesTheFirstValueOfEachTag) {
    // The first value of a repeated tag wins and < may appear inside a value. An empty element
    // maps to empty text, a tag never closed is dropped, and the CRLF between elements is ignored.
    const auto tags = ParseElements("<OP>3</OP>\r\n<PID>a<b</PID><NO></NO><X>1</X><X>2</X><broken>");
    EXPECT_EQ(tags.at("OP"), "3");
    EXPECT_EQ(tags.at("PID"), "a<b");
    EXPECT_EQ(tags.at("NO"), "");
    EXPECT_EQ(tags.at("X"), "1");
    EXPECT_EQ(tags.count("broken"), 0u);
}

TEST(IsPlatformDate, AcceptsOnlyRealDatesInTheFixedForm) {
    // Only YYYY.MM.DD HH:MM:SS with a real month and hour passes. Another separator, month 13,
    // hour 24, a missing time, a trailing space, empty text or letters all fail.
    EXPECT_TRUE(IsPlatformDate("2013.05.07 14:03:09"));
    for (const char* bad : {"2013-05-07 14:03:09", "2013.13.07 14:03:09", "2013.05.07 24:00:00", "2013.05.07",
                            "2013.05.07 14:03:09 ", "", "abcd.ef.gh ij:kl:mn"}) {
        EXPECT_FALSE(IsPlatformDate(bad)) << bad;
    }
}

// Every sample of every family, assembled by the program for each API type
// and sent over HTTP, in list order against a fresh simulator.
TEST(Simulator, AnswersEverySampleInEveryApiType) {
    // One row per family, one expected code per op index in list order: 21, 7 and 13 samples.
    const std::vector<std::vector<std::int32_t>> expected = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -10, -10, 1},  // I and J are placeholders
        {1, 1, 1, 1, -3, -3, -3},                                            // delivered at 3
        {1, 1, 1, -10, -10, 1, 1, -10, -10, -10, 1, 1, 1},                   // 3, 4, 7-9 are reserved
    };
    for (int apiType = 0; apiType < 3; ++apiType) {
        // A fresh simulator per API type, since family 1's item stays delivered after op 3 and the
        // same list must give the same codes each time.
        SimServer server({}, ServerOptions{"127.0.0.1", 0, 0, 2}, {});
        std::string error;
        ASSERT_TRUE(Succeeded(server.Start(), error)) << error;
        for (int family = 0; family < 3; ++family) {
            for (int op = 0; op < static_cast<int>(expected[family].size()); ++op) {
                const auto payload = BuildSamplePayload(FamilyNumber(family), op, GbkText("P01"), GbkText(""), kWhen);
                // The program's own assembly signs and encodes the payload for this API type.
                const auto request = AssembleRequest(GbkText(kKey), *payload, CharsetNumber(0), ApiNumber(apiType), FamilyNumber(family), GbkText("127.0.0.1"));
                auto record = orvek::testing::LoopbackRecord(server.port(), request->header, request->body);
                // RunExchange must return at least 1 for the answer to be read.
                ASSERT_GE(RunExchange(*record), 1) << record->responseHeader;
                // The leading integer of the body is the result code.
                EXPECT_EQ(TextToInteger(record->responseBody), expected[family][op])
                    << "api " << apiType << " family " << family << " op " << op << ": " << record->responseBody;
                EXPECT_EQ(std::string(record->responseHeader).substr(0, 15), "HTTP/1.0 200 OK");
            }
        }
    }
}

TEST(Simulator, QueriesAnswerWithTheirDataAfterALineBreak) {
    Platform platform({});
    // Query op 20 of family 0 answers code 1, a CRLF, then its data in GBK; op 11 answers a PRICE
    // element the same way.
    const Answer answer = platform.Handle({FamilyNumber(0), ApiType::kRaw, Signed(BuildSamplePayload(FamilyNumber(0), 20, GbkText("P01"), GbkText(""), kWhen)->bytes())});
    EXPECT_EQ(answer.body, "1\r\n" + Gbk("现金"));
    const Answer price = platform.Handle({FamilyNumber(0), ApiType::kRaw, Signed(BuildSamplePayload(FamilyNumber(0), 11, GbkText("P01"), GbkText(""), kWhen)->bytes())});
    EXPECT_EQ(price.body, "1\r\n<PRICE>120.35</PRICE>");
}

// OP, DATE, PID, a fixed CID of C9, then `extra`. An empty pid keeps an empty PID element, while
// an empty date drops the DATE element entirely.
std::string General(char op, const std::string& extra, const std::string& pid = "P01",
                    const std::string& date = "<DATE>2013.05.07 14:03:09</DATE>") {
    return std::string("<OP>") + op + "</OP>" + date + "<PID>" + pid + "</PID><CID>C9</CID>" + extra;
}

TEST(Simulator, GeneralOperationRules) {
    SimOptions options;
    options.pids = {"P01"};
    // Only terminal P01 is known. Cases run in order: another PID gives -1 and an empty one -12.
    // An unknown or missing OP gives -10, a missing DATE -11 and a wrong date form -16. A missing
    // CID gives -13, an empty NUM -14, and OP 3 without SIGN -15. The repeated DDN 11 goes from 1
    // to -107.
    Platform platform(options);
    const struct {
        std::string payload;
        std::int32_t code;
    } cases[] = {
        {General('0', "<NUM>X1</NUM>"), 1},
        {General('0', "<NUM>X1</NUM>", "P02"), -1},
        {General('0', "<NUM>X1</NUM>", ""), -12},
        {General('Z', "<NUM>X1</NUM>"), -10},
        {"<PID>P01</PID><CID>C9</CID><NUM>X1</NUM>", -10},
        {General('0', "<NUM>X1</NUM>", "P01", ""), -11},
        {General('0', "<NUM>X1</NUM>", "P01", "<DATE>2013-05-07 14:03:09</DATE>"), -16},
        {"<OP>0</OP><DATE>2013.05.07 14:03:09</DATE><PID>P01</PID><NUM>X1</NUM>", -13},
        {General('1', "<NUM></NUM>"), -14},
        {General('3', "<NUM>X1</NUM>"), -15},
        {General('3', "<NUM>X1</NUM><SIGN>" + Gbk("草签") + "</SIGN>"), 1},
        {General('A', "<NUM>NOPE</NUM>"), -102},
        {General('B', "<EMSKIND>EMS</EMSKIND><WEIGHT>1</WEIGHT><DES>Mars</DES>"), -104},
        {General('B', "<EMSKIND>SEA</EMSKIND><WEIGHT>1</WEIGHT><DES>" + Gbk("美国") + "</DES>"), -103},
        {General('B', "<EMSKIND>EMS</EMSKIND><WEIGHT>heavy</WEIGHT><DES>" + Gbk("美国") + "</DES>"), -5},
        {General('D', "<DDN></DDN>"), -17},
        {General('D', "<DDN>99</DDN>"), -106},
        {General('D', "<DDN>11</DDN>"), 1},
        {General('D', "<DDN>11</DDN>"), -107},
        {General('C', ""), -105},  // no dispatch left open
    };
    for (const auto& c : cases) EXPECT_EQ(Code(platform, 0, c.payload), c.code) << c.payload;
}

TEST(Simulator, UnknownCustomerWithoutTheWalkInAccount) {
    SimOptions options;
    options.walkIn = false;
    options.cids = {Gbk("现金")};
    Platform platform(options);
    // With the walk-in account off and only one customer known, C9 is refused with -2.
    EXPECT_EQ(Code(platform, 0, General('0', "<NUM>X1</NUM>")), -2);  // C9 is unknown
    const std::string known = "<OP>0</OP><DATE>2013.05.07 14:03:09</DATE><PID>P</PID><CID>" + Gbk("现金") +
                              "</CID><NUM>X1</NUM>";
    EXPECT_EQ(Code(platform, 0, known), 1);
    // The same payload in UTF-8, as a terminal set to UTF-8 sends it.
    const std::string utf8 = "<OP>0</OP><DATE>2013.05.07 14:03:09</DATE><PID>P</PID><CID>现金</CID><NUM>X1</NUM>";
    EXPECT_EQ(Code(platform, 0, utf8), 1);
}

// Family-1 payload: KIND, PID P01, an item number defaulting to one the simulator knows, then
// `extra`.
std::string Scan(char kind, const std::string& extra, const std::string& number = "EM0123456789CN") {
    return std::string("<KIND>") + kind + "</KIND><PID>P01</PID><NUM>" + number + "</NUM>" + extra;
}

TEST(Simulator, CheckpointScanRules) {
    // One platform for all cases in order. Kind 7 is unknown (-10), an empty number gives -5,
    // missing track elements -13, an empty or badly formed DATE -11 or -16, and an unknown number
    // -2. The successful kind 3 scan changes the answers for every later scan of the item.
    Platform platform({});
    const std::string track = "<TRACKPLACE>x</TRACKPLACE><TRACKINFO>y</TRACKINFO>";
    const struct {
        std::string payload;
        std::int32_t code;
    } cases[] = {
        {Scan('7', track), -10},
        {Scan('0', track, ""), -5},
        {Scan('0', ""), -13},
        {Scan('1', track), -15},
        {Scan('2', track), -14},
        {Scan('0', track + "<DATE></DATE>"), -11},
        {Scan('0', track + "<DATE>today</DATE>"), -16},
        {Scan('0', track, "UNKNOWN1"), -2},
        {Scan('0', track), 1},
        {Scan('3', track + "<EXTRA>" + Gbk("草签") + "</EXTRA>"), 1},
        {Scan('0', track), -3},  // delivered: nothing more
        {Scan('5', "<WEIGHT>2.345</WEIGHT>"), -3},
    };
    for (const auto& c : cases) EXPECT_EQ(Code(platform, 1, c.payload), c.code) << c.payload;
}

std::string Bag(char kind, const std::string& extra) {
    // Family-2 payload: KIND, PID P01, then `extra`.
    return std::string("<KIND>") + kind + "</KIND><PID>P01</PID>" + extra;
}

TEST(Simulator, BagAndMasterOrderLifeCycle) {
    // Steps depend on the ones before. Kind 0 creates bag B1 (1, then -3 when repeated), and kind
    // 1 adds an item. Kind 5 creates master order 112-1, and kind 2 on B1 succeeds only once it
    // holds an item. Kind 6 puts B1 on the order only after that, and a second time gives -204.
    Platform platform({});
    const std::string bag = "<XNO>B1</XNO>";
    const std::string awb = "<AWB>112-1</AWB>";
    const struct {
        std::string payload;
        std::int32_t code;
    } steps[] = {
        {Bag('3', bag), -10},
        {Bag('1', bag + "<NUM>EM66232332</NUM>"), -2},  // no such bag yet
        {Bag('2', bag), -302},
        {Bag('0', ""), -13},
        {Bag('0', bag), 1},
        {Bag('0', bag), -3},
        {Bag('2', bag), -303},  // nothing in it
        {Bag('1', bag + "<NUM>NOPE</NUM>"), -102},
        {Bag('1', bag + "<NUMTYPE>1</NUMTYPE><NUM>NOPE</NUM>"), -101},
        {Bag('1', bag + "<NUM>EM66232332</NUM>"), 1},
        {Bag('1', bag + "<NUM>EM66232332</NUM>"), -3},
        {Bag('5', awb + "<AIRLINE>x</AIRLINE>"), 1},
        {Bag('5', awb), -3},
        {Bag('6', awb + bag), -203},  // not sealed yet
        {Bag('2', bag), 1},
        {Bag('2', bag), -304},
        {Bag('1', bag + "<NUM>TS1234567890CN</NUM>"), -304},
        {Bag('6', awb + "<XNO>B2</XNO>"), -202},
        {Bag('6', "<AWB>none</AWB>" + bag), -2},
        {Bag('6', bag), -15},
        {Bag('6', awb + bag), 1},
        {Bag('6', awb + bag), -204},
        {Bag('A', "<XNO>B9</XNO>"), -2},
        {Bag('C', "<NUM>NOPE</NUM>"), -102},
    };
    for (const auto& step : steps) EXPECT_EQ(Code(platform, 2, step.payload), step.code) << step.payload;
    // The kind B answer joins code 1 and each element of the order with CRLF.
    EXPECT_EQ(platform.Handle({FamilyNumber(2), ApiType::kRaw, Signed(Bag('B', awb))}).body,
              "1\r\n<AWB>112-1</AWB>\r\n<AIRLINE>x</AIRLINE>\r\n<XNO>B1</XNO>");
}

TEST(Simulator, ItemHistoryIsBounded) {
    Platform platform({});
    // 150 events recorded on one item.
    for (int i = 0; i < 150; ++i) ASSERT_EQ(Code(platform, 0, General('1', "<NUM>TS1</NUM>")), 1);
    const Answer track = platform.Handle({FamilyNumber(0), ApiType::kRaw, Signed(General('A', "<NUM>TS1</NUM>"))});
    std::size_t lines = 0;
    // Each event follows one CRLF, so counting CRLFs counts events.
    for (std::size_t at = track.body.find("\r\n"); at != std::string::npos; at = track.body.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 100u);  // the newest hundred events
}

TEST(Simulator, SignatureChecks) {
    Platform platform({});
    const std::string payload = General('0', "<NUM>X1</NUM>");
    // No MD5 element, or one never closed, gives -6.
    EXPECT_EQ(platform.Handle({FamilyNumber(0), ApiType::kRaw, payload}).code, -6);
    EXPECT_EQ(platform.Handle({FamilyNumber(0), ApiType::kRaw, payload + "<MD5>abc"}).code, -6);
    // A digest made with another key gives -7 and reports both signatures, each 32 hex digits.
    const Answer wrongKey = platform.Handle({FamilyNumber(0), ApiType::kRaw, Signed(payload, "other-key")});
    EXPECT_EQ(wrongKey.code, -7);
    const std::string good = Signed(payload);
    EXPECT_EQ(wrongKey.expectedSignature, good.substr(good.find("<MD5>") + 5, 32));
    EXPECT_NE(wrongKey.receivedSignature, wrongKey.expectedSignature);
    EXPECT_EQ(wrongKey.receivedSignature.size(), 32u);
    std::string upper = Signed(payload);
    // The payload has no lower-case letters, so only the digest's a-f digits change case.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
    EXPECT_EQ(platform.Handle({FamilyNumber(0), ApiType::kRaw, upper}).code, 1);  // hex digits in either case

    SimOptions lax;
    lax.verify = false;
    Platform unchecked(lax);
    // With verify off, a wrong-key signature is accepted.
    EXPECT_EQ(unchecked.Handle({FamilyNumber(0), ApiType::kRaw, Signed(payload, "other-key")}).code, 1);
    SimOptions forced;
    // A forced code becomes the whole body, even for an unsigned payload in another family.
    forced.forceCode = -113;
    Platform force(forced);
    EXPECT_EQ(force.Handle({FamilyNumber(2), ApiType::kRaw, "anything"}).body, "-113");
}

// Bytes over loopback; everything that comes back until the server closes
// (bounded in time).
std::string WholeAnswer(std::uint16_t port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A marker text if no socket can be made; a failed connect yields an empty answer.
    if (fd < 0) return "<no socket>";
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        // Reads until the server closes, an error occurs or the 5 s timeout fires.
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one byte after each hit, so overlapping matches count too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(Simulator, AnythingElseGetsOnePlainHttpErrorAndALogLine) {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The log callback runs on server threads, so the lines vector is guarded by a mutex.
    SimServer server({}, ServerOptions{"127.0.0.1", 0, 0, 2}, [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    std::string error;
    ASSERT_TRUE(Succeeded(server.Start(), error)) << error;
    const std::string post = "POST /cgi-bin/Orvek.dll?RirTrans HTTP/1.0\r\n";
    const struct {
        std::string request;
        const char* status;
        const char* line;  // what the log says of it
    } cases[] = {
        {"POST /other HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 404", " POST /other 404 Not Found"},
        {"GET /cgi-bin/Orvek.dll?RirTrans HTTP/1.0\r\n\r\n", "HTTP/1.0 405",
         " GET /cgi-bin/Orvek.dll 405 Method Not Allowed"},
        {post + "Content-Length: 70000\r\n\r\n" + std::string(70000, 'x'), "HTTP/1.0 413",
         " POST /cgi-bin/Orvek.dll 413 Payload Too Large"},
        {"POST /cgi-bin/Orvek.dll HTTP/1.0\r\nContent-Length: 9\r\n\r\ncdata=%zz", "HTTP/1.0 400",
         " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {"POST /cgi-bin/Orvek.dll?RirWhat HTTP/1.0\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.0 400",
         " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {post + "Content-Length: 1\r\ncontent-length: 2\r\n\r\nxy", "HTTP/1.0 400",
         " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {post + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.0 400",
         " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {post + "Content-Length: -1\r\n\r\nx", "HTTP/1.0 400", " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {post + "Content-Length: abc\r\n\r\nx", "HTTP/1.0 400", " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {post + "Content-Length: 5, 6\r\n\r\nxxxxx", "HTTP/1.0 400", " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {post + "Content-Length: 99999999999999999999\r\n\r\nx", "HTTP/1.0 400",
         " POST /cgi-bin/Orvek.dll 400 Bad Request"},
        {post + "Content-Length: 18446744073709551615\r\n\r\nx", "HTTP/1.0 413",
         " POST /cgi-bin/Orvek.dll 413 Payload Too Large"},
    };
    for (const auto& c : cases) {
        const std::string answer = WholeAnswer(server.port(), c.request);
        EXPECT_EQ(answer.substr(0, 12), c.status) << c.request.substr(0, 60);
        // Exactly one HTTP/ in the whole answer: no second response follows the refusal.
        EXPECT_EQ(Count(answer, "HTTP/"), 1u) << answer;
    }
    // Still answering after all that.
    EXPECT_EQ(WholeAnswer(server.port(), post + "Content-Length: 0\r\n\r\n").substr(0, 15), "HTTP/1.0 200 OK");
    // Stop comes before the lines are read, so the count covers every request.
    server.Stop();
    // One line a request, the refused ones included.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    // Each request finishes before the next is sent, so log lines follow case order.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(lines[i].find(cases[i].line), std::string::npos) << lines[i];
    }
}

TEST(Simulator, LogLineEscapesWhatTheRequestSupplied) {
    Answer answer;
    answer.code = -7;
    answer.operation = "OP=3\r\n12:00:00.000 forged line";
    answer.terminal = "P\x1b[31m\x1b]0;title\x07";  // escape sequences and a bell
    answer.receivedSignature = "abc\n";
    answer.expectedSignature = "0123456789abcdef0123456789abcdef";
    const std::string line = LogLine("127.0.0.1:5000", FamilyNumber(0), answer);
    // No byte below 0x20 and no 0x7F may remain; each comes out as \xHH in upper-case hex, so
    // CR/LF cannot start a forged log line.
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
    EXPECT_NE(line.find("OP=3\\x0D\\x0A12:00:00.000 forged line"), std::string::npos) << line;
    EXPECT_NE(line.find("PID=P\\x1B[31m\\x1B]0;title\\x07"), std::string::npos) << line;
    EXPECT_NE(line.find("(MD5 received abc\\x0A, expected 0123456789abcdef0123456789abcdef)"), std::string::npos)
        << line;
    EXPECT_EQ(Printable("\xe7\x8e\xb0\xe9\x87\x91 ok"), "\xe7\x8e\xb0\xe9\x87\x91 ok");  // 现金 stays
    // A C1 control (CSI) and a character cut short, as a URL may carry them.
    EXPECT_EQ(Printable("\xc2\x9b\xe7\x8e"), "\\xC2\\x9B\\xE7\\x8E");
}

TEST(Simulator, LogLineNamesTheRequestInUtf8) {
    Answer answer;
    answer.code = -7;
    answer.operation = "OP=3";
    answer.terminal = "P01";
    const std::string line = LogLine("127.0.0.1:5000", FamilyNumber(0), answer);
    // Peer address, RirTrans for family 0, the operation, PID= and the terminal, the code, then
    // the code's message in UTF-8.
    EXPECT_NE(line.find(" 127.0.0.1:5000 RirTrans OP=3 PID=P01 -7 MD5签名校验失败，请注意密钥的统一！"), std::string::npos)
        << line;
}

}  // namespace
