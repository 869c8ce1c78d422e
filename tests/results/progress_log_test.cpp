/*
 * Checks that DescribeProgress turns each StageEvent into log lines, marks whether it is final,
 * and picks its tones. An exchange against a scripted local server, with each report appended
 * through AppendLogLine, must give the whole expected log. For a completed exchange the response
 * body is shown and then a verdict, which depends on the number it starts with and, for negative
 * codes, on the family. Failures give their status text, and TonesOf turns each signal into
 * frequency and duration pairs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "numbered_kinds.h"
#include "gbk_text.h"
#include "loopback_record.h"
#include "results/progress_log.h"
#include "scripted_server.h"

namespace {

using namespace orvek;
using namespace orvek::testing;


// The event holds views, so the strings passed in must outlive it.
StageEvent Stage(int code, std::string_view text, std::string_view content = {}) {
    StageEvent stage;
    stage.code = code;
    stage.text = text;
    stage.content = content;
    return stage;
}

// Converts each GBK report line to UTF-8 so it can be compared with the literals below.
std::vector<std::string> Utf8Lines(const ProgressReport& report) {
    std::vector<std::string> lines;
    for (const auto& line : report.lines) lines.push_back(Utf8(line));
    return lines;
}

TEST(DescribeProgress, CompletedExchangeLogMatchesTheWholeExample) {
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1";
    ScriptedServer server({ReadRequest(), Send(reply), Close()});
    auto record = LoopbackRecord(
        server.port(), "POST /cgi-bin/Orvek.dll HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n\r\n", "cdata=x");

    std::string log;
    std::vector<ProgressReport> reports;
    record->notify = [&](const StageEvent& stage) {
        reports.push_back(DescribeProgress(stage, FamilyNumber(0)));
        // AppendLogLine puts CRLF before each line, so the log starts with CRLF and each report's
        // lines follow one another.
        for (const auto& line : reports.back().lines) log = AppendLogLine(log, line);
    };
    RunExchange(*record);

    // The received header is logged as its event carries it, ending in a lone CR, and
    // AppendLogLine then adds CRLF and the " " line; that is where "\r\r\n " comes from.
    const std::string expected = "\r\n连接=>>>127.0.0.1:" + std::to_string(server.port()) + "..." +
                                 "\r\n发送=>>>请求头:\r\n" + record->requestHeader + "\r\n " +
                                 "\r\n发送=>>>POST数据:\r\ncdata=x\r\n " +
                                 "\r\n接收=<<< 服务器响应头:" +
                                 "\r\nHTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\r\n \r\n接收=<<< 服务器响应实体:" +
                                 "\r\n1\r\n \r\n数据提交成功！";
    EXPECT_EQ(Utf8(log), expected);
    // One report for each stage: connecting, sending the header, sending the body, receiving the
    // header, receiving the body, and complete. Only the last is final and has tones.
    ASSERT_EQ(reports.size(), 6u);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_FALSE(reports[i].final);
        EXPECT_EQ(reports[i].tones, ToneSignal::kNone);
    }
    EXPECT_TRUE(reports.back().final);
    EXPECT_EQ(reports.back().tones, ToneSignal::kCompleted);
}

// In these rows 1, 7 and 42 count as success even with leading whitespace, CRLF or text around
// them. 0, an empty body and "ok" fail with the unknown-error line. -2 gives a reason that differs
// for families 0, 1 and 2, but family 5 and a number beyond int range fall back to the unknown
// error.
TEST(DescribeProgress, VerdictOfACompletedExchange) {
    const struct {
        std::string body;
        int action;
        std::vector<std::string> lines;
    } cases[] = {
        {"1", 0, {"1", " ", "数据提交成功！"}},
        {" 7abc", 1, {" 7abc", " ", "数据提交成功！"}},
        {"\r\n42\r\nrows", 2, {"\r\n42\r\nrows", " ", "数据提交成功！"}},
        {"0", 0, {"0", " ", "数据提交失败，原因:", "未知错误！"}},
        {"", 0, {"", " ", "数据提交失败，原因:", "未知错误！"}},
        {"ok", 1, {"ok", " ", "数据提交失败，原因:", "未知错误！"}},
        {"-2", 0, {"-2", " ", "数据提交失败，原因:",
                   "客户不存在，客户账号错误，并且系统中没有开设名称为“现金”的散客帐户，作为找不到客户时的替代"}},
        {"-2", 1, {"-2", " ", "数据提交失败，原因:", "业务/袋记录不存在或袋未封，不能操作"}},
        {"-2", 2, {"-2", " ", "数据提交失败，原因:", "记录不存在，不能操作"}},
        {"-2", 5, {"-2", " ", "数据提交失败，原因:", "未知错误！"}},
        {"-99999999999", 2, {"-99999999999", " ", "数据提交失败，原因:", "未知错误！"}},
    };
    for (const auto& c : cases) {
        const ProgressReport report = DescribeProgress(Stage(PROGRESS_COMPLETE, "", c.body), FamilyNumber(c.action));
        EXPECT_EQ(Utf8Lines(report), c.lines) << '"' << c.body << "\" family " << c.action;
        EXPECT_TRUE(report.final);
        EXPECT_EQ(report.tones, ToneSignal::kCompleted);
    }
}

TEST(DescribeProgress, FailuresEndWithTheirTextAndRisingTones) {
    const struct {
        int code;
        std::string status;
        std::vector<std::string> lines;
    } cases[] = {
        {PROGRESS_NO_SOCKET, "套节字创建失败。", {"套节字创建失败。"}},
        {PROGRESS_SETUP_FAILED, "域名解析失败。", {"域名解析失败。"}},
        {PROGRESS_SETUP_FAILED, "套节字配置失败。", {"套节字配置失败。"}},
        {PROGRESS_CONNECT_FAILED, "连接服务器失败!", {"连接服务器失败!"}},
    };
    // Each failure report is a single line, the event's status text, with no content.
    for (const auto& c : cases) {
        const std::string text = Gbk(c.status);
        const ProgressReport report = DescribeProgress(Stage(c.code, text), FamilyNumber(0));
        EXPECT_EQ(Utf8Lines(report), c.lines);
        EXPECT_TRUE(report.final);
        EXPECT_EQ(report.tones, ToneSignal::kFailure);
    }

    const std::string badStatus = Gbk("失败响应头:");
    // For a bad status, the status text is followed by the response's status line.
    const ProgressReport report = DescribeProgress(Stage(PROGRESS_BAD_STATUS, badStatus, "HTTP/1.1 404 Not Found\r\n"), FamilyNumber(0));
    EXPECT_EQ(Utf8Lines(report), (std::vector<std::string>{"失败响应头:", "HTTP/1.1 404 Not Found\r\n"}));
    EXPECT_TRUE(report.final);
    EXPECT_EQ(report.tones, ToneSignal::kFailure);
}

TEST(DescribeProgress, IntermediateStagesAreNotFinal) {
    const struct {
        int code;
        std::string_view content;
        std::vector<std::string> lines;
    } cases[] = {
        {PROGRESS_CONNECTING, "", {"stage"}},
        {PROGRESS_SENDING_HEADER, "POST / HTTP/1.0\r\n\r\n", {"stage", "POST / HTTP/1.0\r\n\r\n", " "}},
        {PROGRESS_SENDING_BODY, "cdata=x", {"stage", "cdata=x", " "}},
        {PROGRESS_RECEIVING_HEADER, "", {"stage"}},
        {PROGRESS_RECEIVING_BODY, "HTTP/1.0 200 OK\r\n\r", {"HTTP/1.0 200 OK\r\n\r", " ", "stage"}},
    };
    // Stages without content give only their text. Sending stages give the text, the content and a
    // " " line. The body stage puts the received header and a " " line before its text.
    for (const auto& c : cases) {
        const ProgressReport report = DescribeProgress(Stage(c.code, "stage", c.content), FamilyNumber(0));
        // Compared without conversion, since every line here is ASCII.
        EXPECT_EQ(report.lines, c.lines) << c.code;
        EXPECT_FALSE(report.final);
        EXPECT_EQ(report.tones, ToneSignal::kNone);
    }
}

std::vector<std::pair<int, int>> Pairs(std::span<const Tone> tones) {
    std::vector<std::pair<int, int>> pairs;
    for (const Tone& tone : tones) pairs.emplace_back(tone.frequencyHz, tone.durationMs);
    return pairs;
}

TEST(TonesOf, RisingForFailureFallingForCompletion) {
    // Failure rises from 400 Hz for 400 ms to 800 Hz for 300 ms, and completion plays the same two
    // tones the other way round.
    EXPECT_EQ(Pairs(TonesOf(ToneSignal::kFailure)), (std::vector<std::pair<int, int>>{{400, 400}, {800, 300}}));
    EXPECT_EQ(Pairs(TonesOf(ToneSignal::kCompleted)), (std::vector<std::pair<int, int>>{{800, 400}, {400, 300}}));
    EXPECT_TRUE(TonesOf(ToneSignal::kNone).empty());
}

TEST(AppendLogLine, AddsCrLfThenTheLine) {
    EXPECT_EQ(AppendLogLine("", "a"), "\r\na");
    // An empty line still adds its CRLF.
    EXPECT_EQ(AppendLogLine("\r\na", ""), "\r\na\r\n");
}

}  // namespace
