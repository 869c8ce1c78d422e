/*
 * Checks the wording DescribeFailureCause gives each failure cause and the timings StageTimes
 * builds from stage marks. StageTimes is started at a moment, then marked with each progress code.
 * The final code ends the run, and only after that does Summary give the stage lengths and the
 * total measured from the start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/exchange_timing.h"
#include "gbk_text.h"

namespace {

using namespace orvek;
using namespace orvek::testing;
using Clock = StageTimes::Clock;
using std::chrono::milliseconds;

TEST(DescribeFailureCause, NamesEachCauseInWords) {
    const struct {
        FailureCause cause;
        const char* detail;
        const char* words;  // UTF-8
    } cases[] = {
        {FailureCause::kNone, "", ""},
        {FailureCause::kRefused, "", "连接被拒绝 (connection refused)"},
        {FailureCause::kTimedOut, "", "连接超时"},
        {FailureCause::kUnreachable, "", "网络不可达"},
        {FailureCause::kUnresolved, "Name or service not known", "域名解析失败: Name or service not known"},
        {FailureCause::kOther, "", "连接失败"},
    };
    // Only kUnresolved adds the detail text after a colon; kNone gives no words at all.
    for (const auto& c : cases) EXPECT_EQ(Utf8(DescribeFailureCause(c.cause, c.detail)), c.words);
}

// The moments of each stage after the start, in milliseconds.
std::string SummaryOf(const std::vector<std::pair<int, int>>& stages) {
    // A default time point serves as the start, so each mark is just its millisecond offset.
    const Clock::time_point start{};
    StageTimes times;
    times.Start(start);
    for (const auto& [code, ms] : stages) times.Mark(code, start + milliseconds(ms));
    // The last stage in every call here is a final one, so the run must have ended.
    EXPECT_FALSE(times.running());
    return Utf8(times.Summary());
}

TEST(StageTimes, SummaryNamesTheStagesThatWereReached) {
    // Worked example: connect is 4 - 1 = 3 ms. Send runs from the header at 4 to the response
    // header at 6, so 2 ms, with the body mark at 5 inside it. First byte is 18 - 6 = 12 ms, the
    // body is 20 - 18 = 2 ms, and the total is 20 ms from the start, not from the connect mark at
    // 1.
    EXPECT_EQ(SummaryOf({{PROGRESS_CONNECTING, 1},
                         {PROGRESS_SENDING_HEADER, 4},
                         {PROGRESS_SENDING_BODY, 5},
                         {PROGRESS_RECEIVING_HEADER, 6},
                         {PROGRESS_RECEIVING_BODY, 18},
                         {PROGRESS_COMPLETE, 20}}),
              "连接 3 ms  发送 2 ms  首字节 12 ms  实体 2 ms  共 20 ms");
    // 40000 ms is shown as "40.0 s", while 1300 ms in the last test stays "1300 ms".
    EXPECT_EQ(SummaryOf({{PROGRESS_CONNECTING, 0}, {PROGRESS_CONNECT_FAILED, 40000}}), "连接 40.0 s  共 40.0 s");
    EXPECT_EQ(SummaryOf({{PROGRESS_SETUP_FAILED, 7}}), "共 7 ms");
    // With Mark's default third argument, the bad status counts as the first byte: 30001 - 1 =
    // 30000 ms, shown as "30.0 s".
    EXPECT_EQ(SummaryOf({{PROGRESS_CONNECTING, 0},
                         {PROGRESS_SENDING_HEADER, 1},
                         {PROGRESS_RECEIVING_HEADER, 1},
                         {PROGRESS_BAD_STATUS, 30001}}),
              "连接 1 ms  发送 0 ms  首字节 30.0 s  共 30.0 s");
    // Only stages that happened get a time: a wait in which no byte came has
    // no first byte, whether it ended in a time-out, a close or a Stop.
    const Clock::time_point start{};
    const struct {
        int final;
        bool answerBegan;
        const char* summary;
    } waits[] = {
        {PROGRESS_BAD_STATUS, false, "连接 1 ms  发送 0 ms  无响应 30.0 s  共 30.0 s"},
        {PROGRESS_CONNECT_FAILED, false, "连接 1 ms  发送 0 ms  无响应 30.0 s  共 30.0 s"},
        {PROGRESS_CONNECT_FAILED, true, "连接 1 ms  发送 0 ms  共 30.0 s"},  // bytes came, when is not known
    };
    for (const auto& wait : waits) {
        StageTimes times;
        times.Start(start);
        times.Mark(PROGRESS_CONNECTING, start);
        times.Mark(PROGRESS_SENDING_HEADER, start + milliseconds(1));
        times.Mark(PROGRESS_RECEIVING_HEADER, start + milliseconds(1));
        // The third argument says whether any answer bytes had come. When none had, the wait is
        // labelled as no response. When some had, the wait gets no stage at all, only the total.
        times.Mark(wait.final, start + milliseconds(30001), wait.answerBegan);
        EXPECT_EQ(Utf8(times.Summary()), wait.summary);
    }
}

TEST(StageTimes, RunningShowsTheStageAndTheTimeSoFar) {
    const Clock::time_point start{};
    StageTimes times;
    EXPECT_FALSE(times.running());
    times.Start(start);
    times.Mark(PROGRESS_CONNECTING, start);
    EXPECT_TRUE(times.running());
    EXPECT_EQ(times.Running("wait", start + milliseconds(1250)), "wait 1.2 s");
    EXPECT_EQ(times.Summary(), "");
    times.Mark(PROGRESS_CONNECT_FAILED, start + milliseconds(1300));
    // A mark after the final stage changes nothing, so the total stays 1300 ms.
    times.Mark(PROGRESS_COMPLETE, start + milliseconds(9000));  // after the end: ignored
    EXPECT_EQ(Utf8(times.Summary()), "连接 1300 ms  共 1300 ms");
}

}  // namespace
