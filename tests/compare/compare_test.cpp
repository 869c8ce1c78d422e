/*
 * Checks how two answers are compared and how a baseline keeps them. An answer is built directly
 * with AnswerOf, fetched from a scripted loopback server through SendExchange (Live), or written
 * into baseline text and parsed back (Kept). Compare takes the two answers, a family number and
 * Rules made from a set's ignore entries, and returns Difference texts that are checked in order.
 * The comparison table is then checked for bytes that could act on a terminal, and a baseline file
 * is saved, loaded and refused when it is not one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "compare/compare.h"
#include "compare/compare_report.h"
#include "request/assembly.h"
#include "sets/baseline.h"
#include "gbk_text.h"
#include "scripted_server.h"
#include "run/send_exchange.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
using namespace orvek::compare;
using namespace orvek::testing;

// Passes the UTF-8 body through Gbk, so the cases can be written in readable text while the answer
// holds the bytes a server would send.
compare::Answer Answered(const std::string& headers, const std::string& bodyUtf8) {
    // Each header line brings its own CRLF, so the lone CRLF here is the blank line that ends the
    // headers.
    return AnswerOf(Ending::kAnswered, "HTTP/1.0 200 OK\r\n" + headers + "\r\n" + Gbk(bodyUtf8));
}

// Each kind of difference, named as a tester reads it; what changes by
// itself (dates, times, signatures, the Date header) and what the set names
// left aside.
TEST(Compare, NamesEachDifferenceAndLeavesAsideWhatChangesByItself) {
    // The Date header is left aside by Compare: the second case changes it and still expects no
    // difference.
    const std::string plain = "Content-Type: text/plain\r\nDate: Sun, 13 Dec 2026 10:00:00 GMT\r\n";
    // A code line of 1, then three data lines; the date and time in the last line change in the
    // second case without being reported.
    const compare::Answer base = Answered(plain, "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站");
    // In ignore, "line:N" leaves aside a line by its number, "re:" masks what a pattern matches,
    // and "header:" names a header in lower case, as "header:x-node" leaves aside X-Node.
    const struct {
        const char* name;
        compare::Answer other;
        sets::IgnoreRules ignore;
        // The expected texts in order; an empty list means the two answers compare alike.
        std::vector<std::string> texts;
    } cases[] = {
        {"the same", base, {}, {}},
        {"another date, time and Date header",
         Answered("Content-Type: text/plain\r\nDate: Mon, 14 Dec 2026 11:00:00 GMT\r\n", "1\r\n上海\r\n苏州\r\n2026.12.14 11:02:03 到站"),
         {},
         {}},
        {"a code", Answered(plain, "-7"), {},
         {"code 1 → -7 'MD5签名校验失败，请注意密钥的统一！'", "line 2: '上海' → (none)", "line 3: '苏州' → (none)",
          "line 4: '2026.12.13 10:00:01 到站' → (none)"}},
        {"an unknown code", Answered(plain, "-99"), {"line:2", "line:3", "line:4"}, {"code 1 → -99"}},
        {"a line", Answered(plain, "1\r\n上海\r\n杭州\r\n2026.12.13 10:00:01 到站"), {}, {"line 3: '苏州' → '杭州'"}},
        {"a line ignored", Answered(plain, "1\r\n上海\r\n杭州\r\n2026.12.13 10:00:01 到站"), {"line:3"}, {}},
        {"a line masked", Answered(plain, "1\r\n下海\r\n苏州\r\n2026.12.13 10:00:01 到站"), {"re:[上下]海"}, {}},
        {"a line more", Answered(plain, "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站\r\n北京"), {}, {"line 5: (none) → '北京'"}},
        {"a header", Answered(plain + "X-Node: 2\r\n", "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站"), {},
         {"header X-Node: (none) → '2'"}},
        {"a header ignored", Answered(plain + "X-Node: 2\r\n", "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站"), {"header:x-node"}, {}},
        {"no answer", AnswerOf(Ending::kClosed, ""), {}, {"outcome: answered → closed without answering"}},
        {"a time-out", AnswerOf(Ending::kTimedOut, ""), {}, {"outcome: answered → time-out"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (const Difference& d : Compare(base, c.other, FamilyNumber(0), Rules(c.ignore))) texts.push_back(d.text);
        EXPECT_EQ(texts, c.texts) << c.name;
    }
    // A signature in the data is left aside as well.
    EXPECT_TRUE(Compare(Answered(plain, "1\r\n<MD5>0123456789abcdef0123456789abcdef</MD5>"),
                        Answered(plain, "1\r\n<MD5>fedcba9876543210fedcba9876543210</MD5>"), FamilyNumber(0), Rules())
                    .empty());
}

// An answer as it came over loopback from a server that sends `bytes`.
compare::Answer Live(const std::string& bytes) {
    // The server reads the request, sends exactly `bytes` and closes, so the answer ends where the
    // bytes end.
    ScriptedServer server({ReadRequest(), Send(bytes), Close()});
    ExchangeLimits limits;
    // Five-second limits stop a stuck exchange from hanging the test.
    limits.connectTimeoutMs = limits.ioTimeoutMs = 5000;
    // Built once, since it is static, and shared by every call; the * assumes assembly succeeds.
    static const auto request = *AssembleRequest(GbkText("key"), GbkText("<OP>0</OP>"), CharsetNumber(0), ApiNumber(2), FamilyNumber(0), GbkText("127.0.0.1"));
    const ExchangeOutcome outcome = SendExchange(GbkText("127.0.0.1"), server.port(), FamilyNumber(0), request, limits);
    return AnswerOf(outcome);
}

// The same answer kept in a baseline file and read back: with its code, and
// as an earlier TestOrvek kept it, without.
compare::Answer Kept(const compare::Answer& live, bool withCode) {
    sets::Baseline baseline;
    // The code is stored only when withCode is set; otherwise the entry is kept with std::nullopt.
    baseline.answers = {{"r", FamilyNumber(0), EndingName(live.ending), live.response, withCode ? live.code : std::nullopt}};
    auto read = sets::ParseBaseline(sets::BaselineText(baseline), "b.toml");
    const sets::BaselineAnswer& answer = (*read).answers.at(0);
    // The ending is stored by its name and turned back into an Ending here.
    const Ending ending = *EndingNamed(answer.ending);
    // With no stored code, the two-argument AnswerOf is used, which leaves the code to be read
    // from the response bytes.
    return answer.code ? AnswerOf(ending, answer.code, answer.response) : AnswerOf(ending, answer.response);
}

// Answers that differ only where a reading of decoded text would not look
// (after a NUL, in a byte that is no character, in a second header of one
// name) or that only such a reading would tell apart (a line break before
// the code, a code beyond 32 bits): the same differences whether each side
// is live or kept, and every byte of them shown, never obeyed.
TEST(Compare, AnswersOfAnyBytesCompareAlikeLiveAndKept) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
    const auto answer = [&head](const std::string& headers, const std::string& body) {
        return head + headers + "\r\n" + body;
    };
    // The expected texts hold for all five ways below. In "a code beyond 32 bits", 99999999999 is
    // read as 2147483647, so it equals the other side.
    const struct {
        const char* name;
        std::string a, b;
        std::vector<std::string> texts;
    } cases[] = {
        {"a line break before the code", answer("", "\r\n1\r\nx"), answer("", "\r\n1\r\nx"), {}},
        {"a line break before the code, then data", answer("", "\r\n1\r\nx"), answer("", "\r\n1\r\ny"),
         {"line 3: 'x' → 'y'"}},
        {"a code beyond 32 bits", answer("", "99999999999\r\nx"), answer("", "2147483647\r\nx"), {}},
        {"a code beyond 32 bits, and another", answer("", "99999999999"), answer("", "-3"),
         {"code 2147483647 → -3 '该票业务记录已经送达，不能操作'"}},
        {"NUL inside a line", answer("", std::string("1\r\nab\0cd", 8)), answer("", std::string("1\r\nab\0ce", 8)),
         {"line 2: 'ab\\x00cd' → 'ab\\x00ce'"}},
        {"NUL inside a header", answer(std::string("X-A: p\0q\r\n", 10), "1"),
         answer(std::string("X-A: p\0r\r\n", 10), "1"), {"header X-A: 'p\\x00q' → 'p\\x00r'"}},
        {"malformed lead bytes", answer("", "1\r\n\x81\x30"), answer("", "1\r\n\x82\x30"),
         {"line 2: '\\x810' → '\\x820'"}},
        {"a repeated header", answer("X-A: 1\r\nX-A: 2\r\n", "1"), answer("X-A: 1\r\nX-A: 3\r\n", "1"),
         {"header X-A: '1', '2' → '1', '3'"}},
        {"a header only once", answer("X-A: 1\r\nX-A: 1\r\n", "1"), answer("X-A: 1\r\n", "1"),
         {"header X-A: '1', '1' → '1'"}},
        {"ESC and OSC sequences", answer("", "1\r\n\x1b[2J\x1b]0;t\x07"), answer("", "1\r\nplain"),
         {"line 2: '\\x1B[2J\\x1B]0;t\\x07' → 'plain'"}},
    };
    for (const auto& c : cases) {
        // Each side is fetched live once, and the same answers feed every way, so only the trip
        // through a baseline differs.
        const compare::Answer liveA = Live(c.a), liveB = Live(c.b);
        const struct {
            const char* way;
            compare::Answer a, b;
        } ways[] = {
            {"live against live", liveA, liveB},
            {"kept against live", Kept(liveA, true), liveB},
            {"live against kept", liveA, Kept(liveB, true)},
            {"kept against kept", Kept(liveA, true), Kept(liveB, true)},
            {"kept by an earlier TestOrvek", Kept(liveA, false), Kept(liveB, false)},
        };
        // "kept against live" and "live against kept" also check that the order of the arguments
        // does not change which differences are found.
        for (const auto& way : ways) {
            std::vector<std::string> texts;
            for (const Difference& d : Compare(way.a, way.b, FamilyNumber(1), Rules())) texts.push_back(d.text);
            EXPECT_EQ(texts, c.texts) << c.name << ", " << way.way;
        }
        // In the terminal's table the server's bytes, and a request's name, are shown, never obeyed.
        Comparison comparison;
        comparison.title = "t.toml";
        ComparedRequest request;
        // The name carries an ESC and a BEL, so the table must escape request names as well as the
        // server's bytes.
        request.name = "name\x1b]0;title\x07";
        request.a = liveA;
        request.b = liveB;
        request.differences = Compare(liveA, liveB, FamilyNumber(1), Rules());
        comparison.requests.push_back(request);
        const std::string table = ComparisonTable(comparison);
        // The length 3 keeps the NUL in the search set; a plain literal would stop at it. ESC, BEL
        // and NUL must all be absent.
        EXPECT_EQ(table.find_first_of(std::string("\x1b\x07\0", 3)), std::string::npos) << c.name << table;
        // The name must appear escaped, with ESC shown as \x1B.
        EXPECT_NE(table.find("name\\x1B]0;title\\x07"), std::string::npos) << table;
    }
}

// A baseline comes back byte for byte; a file that is not one is refused
// with its place.
TEST(Baseline, ComesBackAsItWasKeptAndAnythingElseIsRefused) {
    TemporaryDirectory dir("baseline");
    sets::Baseline kept;
    kept.source = "day.toml against 127.0.0.1:8080";
    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    kept.set = "day.toml";
    // Chinese, a quote, a newline, every byte value and a missing code each test the baseline's
    // escaping.
    kept.answers = {{"取件", FamilyNumber(0), "answered", "HTTP/1.0 200 OK\r\n\r\n1", 1},
                    {"\"quoted\"\nname", FamilyNumber(2), "time-out", every, std::nullopt}};
    const auto path = dir.path() / "base.toml";
    // Written in binary mode, so no newline translation changes the bytes under test.
    std::ofstream(path, std::ios::binary) << sets::BaselineText(kept);
    auto loaded = sets::LoadBaseline(path);
    // ASSERT, because the checks below read from the loaded baseline.
    ASSERT_TRUE(loaded.ok()) << loaded.error().reason;
    const sets::Baseline& back = (*loaded);
    EXPECT_EQ(back.source, kept.source);
    EXPECT_EQ(back.set, kept.set);
    ASSERT_EQ(back.answers.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.answers[i].name, kept.answers[i].name);
        EXPECT_EQ(back.answers[i].family, kept.answers[i].family);
        EXPECT_EQ(back.answers[i].ending, kept.answers[i].ending);
        EXPECT_EQ(back.answers[i].response, kept.answers[i].response);
        EXPECT_EQ(back.answers[i].code, kept.answers[i].code);
    }
    // Three texts, each expected to be refused: a source line alone, an answer whose response is
    // "%%", and text that is not TOML.
    for (const char* bad : {"source = \"x\"\n", "[[answer]]\nname = \"a\"\nfamily = 0\nending = \"answered\"\nresponse = \"%%\"\n",
                            "not toml ["}) {
        // trunc makes each bad text replace the one before it in full.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_TRUE(!sets::LoadBaseline(path).ok()) << bad;
    }
}

}  // namespace
