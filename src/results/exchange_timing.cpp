/*
 * Formats the causes of failed connections and times the stages of one exchange. A StageTimes must
 * be started with Start and then fed each stage through Mark as it arrives. The first final code
 * ends it, and later marks are ignored. Durations derives per-stage milliseconds from the marked
 * moments. Summary and Running turn these into the status line's text using the word constants
 * below.
 */
#include "results/exchange_timing.h"

#include <cstdio>

namespace orvek {
namespace {

// Words of the status line, code page 936.
constexpr char kRefused[] = "\xc1\xac\xbd\xd3\xb1\xbb\xbe\xdc\xbe\xf8 (connection refused)";  // 连接被拒绝
constexpr char kTimedOut[] = "\xc1\xac\xbd\xd3\xb3\xac\xca\xb1";                              // 连接超时
constexpr char kUnreachable[] = "\xcd\xf8\xc2\xe7\xb2\xbb\xbf\xc9\xb4\xef";                   // 网络不可达
constexpr char kUnresolved[] = "\xd3\xf2\xc3\xfb\xbd\xe2\xce\xf6\xca\xa7\xb0\xdc";             // 域名解析失败
constexpr char kOther[] = "\xc1\xac\xbd\xd3\xca\xa7\xb0\xdc";                                 // 连接失败
// Summary's part names, declared in the order it shows them.
constexpr char kConnect[] = "\xc1\xac\xbd\xd3";                                                // 连接
constexpr char kSend[] = "\xb7\xa2\xcb\xcd";                                                   // 发送
constexpr char kFirstByte[] = "\xca\xd7\xd7\xd6\xbd\xda";                                      // 首字节
constexpr char kSilence[] = "\xce\xde\xcf\xec\xd3\xa6";  // 无响应
constexpr char kBody[] = "\xca\xb5\xcc\xe5";                                                   // 实体
constexpr char kTotal[] = "\xb9\xb2";                                                          // 共

}  // namespace

std::string DescribeFailureCause(FailureCause cause, std::string_view detail) {
    std::string words;
    switch (cause) {
        case FailureCause::kNone: return {};
        case FailureCause::kRefused: words = kRefused; break;
        case FailureCause::kTimedOut: words = kTimedOut; break;
        case FailureCause::kUnreachable: words = kUnreachable; break;
        case FailureCause::kUnresolved: words = kUnresolved; break;
        case FailureCause::kOther: words = kOther; break;
    }
    // The detail, such as the resolver's message, follows after ": ". With an empty detail only
    // the cause's words are returned.
    if (!detail.empty()) words.append(": ").append(detail);
    return words;
}

void StageTimes::Start(Clock::time_point now) {
    *this = StageTimes{};
    started_ = true;
    start_ = now;
}

void StageTimes::Mark(int code, Clock::time_point now, bool answerBegan) {
    // Marks before Start or after the final stage change nothing, so the first final code fixes
    // end_.
    if (!started_ || ended_) return;
    // Each of these four codes records the moment its stage began. A repeated code overwrites the
    // earlier moment.
    switch (code) {
        case PROGRESS_CONNECTING: connecting_ = now; break;
        case PROGRESS_SENDING_HEADER: sending_ = now; break;
        case PROGRESS_RECEIVING_HEADER: waiting_ = now; break;
        case PROGRESS_RECEIVING_BODY: header_ = now; break;
        default: break;
    }
    if (IsFinalProgress(code)) {
        // A status line without 200 is the first answer too.
        if (waiting_ && !header_) {
            if (code == PROGRESS_BAD_STATUS && answerBegan) header_ = now;
            silent_ = !answerBegan;  // waited, and no byte came: no first byte to time
        }
        end_ = now;
        ended_ = true;
    }
}

std::string StageTimes::Duration(Clock::duration span) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    char text[32];
    // Below 10000 ms the text is whole milliseconds; from there on it is seconds with one decimal.
    // For example, 12340 ms gives "12.3 s" and 30000 ms gives "30.0 s".
    if (ms < 10000) {
        std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>(ms));
    } else {
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    }
    return text;
}

std::string StageTimes::Running(std::string_view stageText, Clock::time_point now) const {
    // Elapsed time is cut, not rounded, to tenths of a second: 1299 ms gives tenths 12 and the
    // text " 1.2 s".
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count() / 100;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, " %lld.%lld s", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    return std::string(stageText) + elapsed;
}

long long StageTimes::TotalMs() const {
    if (!ended_) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - start_).count();
}

StageDurations StageTimes::Durations() const {
    StageDurations durations;
    if (!ended_) return durations;
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };
    const Clock::time_point end = *end_;
    // Each stage runs to the next stage's mark, or to the end when that mark never came. Example:
    // start 0, connect 0, send 3, waiting 3, header 15, end 16 gives connect 3, send 0, first byte
    // 12, body 1, total 16.
    if (connecting_) durations.connect = ms(*connecting_, sending_.value_or(end));
    if (sending_) durations.send = ms(*sending_, waiting_.value_or(end));
    if (waiting_ && header_) durations.firstByte = ms(*waiting_, *header_);
    if (waiting_ && silent_) durations.silence = ms(*waiting_, end);
    // A header_ stamped at the end, as from a refused status line, leaves no body to time.
    if (header_ && *header_ != end) durations.body = ms(*header_, end);
    durations.total = ms(start_, end);
    return durations;
}

std::string StageTimes::Summary() const {
    if (!ended_) return {};
    std::string text;
    const auto part = [&text](const char* name, long long ms) {
        if (!text.empty()) text += "  ";
        text.append(name).append(" ").append(Duration(std::chrono::milliseconds(ms)));
    };
    const StageDurations d = Durations();
    if (d.connect) part(kConnect, *d.connect);
    if (d.send) part(kSend, *d.send);
    if (d.firstByte) part(kFirstByte, *d.firstByte);
    if (d.silence) part(kSilence, *d.silence);
    if (d.body) part(kBody, *d.body);
    // The total is always shown, after the stage parts; parts are joined by two spaces.
    part(kTotal, d.total);
    return text;
}

}  // namespace orvek
