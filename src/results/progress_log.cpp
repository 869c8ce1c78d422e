/*
 * Maps each stage event of an exchange to log lines, an end flag and a tone signal. The verdict on
 * a completed answer comes from the return-code tables. DescribeProgress builds one ProgressReport
 * per stage and calls Verdict on completion. StoppedLine and AppendLogLine make and add further
 * log lines.
 */
#include "results/progress_log.h"

#include "codec/codec.h"
#include "results/return_codes.h"

namespace orvek {

const char kWorkerNotStartedLine[] =
    "\xcd\xa8\xd0\xc5\xcf\xdf\xb3\xcc\xc6\xf4\xb6\xaf\xca\xa7\xb0\xdc\xa3\xac\xce\xb4\xb7\xa2\xcb\xcd\xa1\xa3";  // 通信线程启动失败，未发送。

namespace {

constexpr char kSeparator[] = " ";
constexpr char kSubmitted[] = "\xca\xfd\xbe\xdd\xcc\xe1\xbd\xbb\xb3\xc9\xb9\xa6\xa3\xa1";  // 数据提交成功！
constexpr char kRejected[] = "\xca\xfd\xbe\xdd\xcc\xe1\xbd\xbb\xca\xa7\xb0\xdc\xa3\xac\xd4\xad\xd2\xf2:";  // 数据提交失败，原因:

constexpr Tone kRising[] = {{400, 400}, {800, 300}};
constexpr Tone kFalling[] = {{800, 400}, {400, 300}};

}  // namespace

// The tone arrays have static storage, so the returned span stays valid. kNone yields an empty
// span.
std::span<const Tone> TonesOf(ToneSignal signal) {
    switch (signal) {
        case ToneSignal::kFailure: return kRising;
        case ToneSignal::kCompleted: return kFalling;
        default: return {};
    }
}

std::vector<std::string> Verdict(std::string_view responseBody, ActionKind action) {
    // A result above 0 is success and gives one line. Anything else gives two lines: the rejection
    // heading, then that code's meaning in the family's table.
    const std::int32_t result = TextToInteger(std::string(responseBody).c_str());
    if (IsSuccessCode(result)) return {kSubmitted};
    return {kRejected, DescribeReturnCode(action, result)};
}

ProgressReport DescribeProgress(const StageEvent& stage, ActionKind action) {
    ProgressReport report;
    const std::string text(stage.text);
    const std::string content(stage.content);
    auto& lines = report.lines;
    switch (stage.code) {
        case PROGRESS_CONNECTING:
        // Line order differs by stage. Sending shows the stage text, its content, then a one-space
        // separator line. A received body shows the content, the separator, then the text.
        case PROGRESS_RECEIVING_HEADER: lines = {text}; break;
        case PROGRESS_SENDING_HEADER:
        case PROGRESS_SENDING_BODY: lines = {text, content, kSeparator}; break;
        case PROGRESS_RECEIVING_BODY: lines = {content, kSeparator, text}; break;
        case PROGRESS_BAD_STATUS:
            lines = {text, content};
            report.final = true;
            report.tones = ToneSignal::kFailure;
            break;
        case PROGRESS_COMPLETE:
            // The answer's content and a separator come before the verdict lines.
            lines = {content, kSeparator};
            for (std::string& line : Verdict(content, action)) lines.push_back(std::move(line));
            report.final = true;
            report.tones = ToneSignal::kCompleted;
            break;
        // Any code not listed above ends the exchange as a failure with the failure tones.
        default:  // every failure before an answer
            lines = {text};
            report.final = true;
            report.tones = ToneSignal::kFailure;
            break;
    }
    return report;
}

std::string StoppedLine(std::string_view stageText) {
    // 已停止(Stop)，停在:
    std::string line = "\xd2\xd1\xcd\xa3\xd6\xb9(Stop)\xa3\xac\xcd\xa3\xd4\xda: ";
    line.append(stageText);
    return line;
}

std::string AppendLogLine(std::string_view log, std::string_view line) {
    std::string text;
    text.reserve(log.size() + 2 + line.size());
    // The CR LF is added even to an empty log, so the result then begins with it.
    text.append(log).append("\r\n").append(line);
    return text;
}

}  // namespace orvek
