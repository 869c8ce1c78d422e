// How long each stage of an exchange took, and why a connection failed, in
// the words of the window's status line (code page 936).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "transport/exchange.h"

namespace orvek {

// The system's reason for a failed connection in words: "连接被拒绝
// (connection refused)", "连接超时", "网络不可达", "域名解析失败" with the
// resolver's message. Empty for kNone.
std::string DescribeFailureCause(FailureCause cause, std::string_view detail);

// The stages' times in milliseconds, each only when the stage was reached.
struct StageDurations {
    std::optional<long long> connect, send, firstByte, body;
    std::optional<long long> silence;  // waited for an answer of which no byte came
    long long total = 0;
};

// Stage times of one exchange, fed with the moment each stage arrived.
class StageTimes {
public:
    using Clock = std::chrono::steady_clock;

    void Start(Clock::time_point now);
    // `answerBegan`: for a final stage, whether any byte of the answer had
    // come (a status line without 200 has; a time-out or a close in silence
    // has not).
    void Mark(int code, Clock::time_point now, bool answerBegan = true);
    bool running() const { return started_ && !ended_; }

    // While running: "接收=<<< 服务器响应头: 1.2 s" style, the stage text
    // given and the time since the start.
    std::string Running(std::string_view stageText, Clock::time_point now) const;
    // Once ended: "连接 3 ms  发送 0 ms  首字节 12 ms  实体 1 ms  共 16 ms",
    // each part only for the stages that were reached; "无响应 30.0 s" in
    // place of 首字节 when no byte of an answer came.
    std::string Summary() const;
    // Milliseconds from the start to the end (or 0 before the end).
    long long TotalMs() const;
    StageDurations Durations() const;

private:
    static std::string Duration(Clock::duration span);

    bool started_ = false;
    bool ended_ = false;
    bool silent_ = false;
    Clock::time_point start_{};
    std::optional<Clock::time_point> connecting_, sending_, waiting_, header_, end_;
};

}  // namespace orvek
