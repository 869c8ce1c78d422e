// What the message log shows for each stage of an exchange, and the verdict
// on a completed one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/exchange.h"
#include "request/protocol.h"

namespace orvek {

struct Tone {
    int frequencyHz;
    int durationMs;
};

enum class ToneSignal {
    kNone,
    kFailure,    // rising pair: 400 Hz 400 ms, then 800 Hz 300 ms
    kCompleted,  // falling pair: 800 Hz 400 ms, then 400 Hz 300 ms
};

std::span<const Tone> TonesOf(ToneSignal signal);

struct ProgressReport {
    std::vector<std::string> lines;  // to append to the log, in order
    bool final = false;              // the exchange is over: Send Data is enabled again
    ToneSignal tones = ToneSignal::kNone;
};

// The log lines for a stage. A completion's verdict is taken from family
// `action`'s table.
ProgressReport DescribeProgress(const StageEvent& stage, ActionKind action);

// The verdict lines of a completed exchange: "数据提交成功！" when the body
// starts with a number above 0, otherwise "数据提交失败，原因:" and the
// meaning of that number (0 when there is none) in family `action`.
std::vector<std::string> Verdict(std::string_view responseBody, ActionKind action);

// The platform's rule: a number above 0 at the head of the answer is
// success; 0 or below names the failure.
inline constexpr std::int32_t kSuccessAbove = 0;
constexpr bool IsSuccessCode(std::int32_t code) { return code > kSuccessAbove; }


// The log line when no worker thread could be started for an exchange
// ("通信线程启动失败，未发送。"); Send Data is then enabled again.
extern const char kWorkerNotStartedLine[];

// The log line of an exchange the user stopped, naming the stage it was in:
// "已停止(Stop)，停在: " and the stage's text.
std::string StoppedLine(std::string_view stageText);

// `log` with CR LF and `line` appended.
std::string AppendLogLine(std::string_view log, std::string_view line);

}  // namespace orvek
