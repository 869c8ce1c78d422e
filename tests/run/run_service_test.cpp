/*
 * Exercises SendExchange against a scripted local server, checking how each way an exchange can
 * end is classified, described, logged and mapped to an exit status. Every test sends one shared,
 * pre-assembled request through SendTo. Hooks either watch stage events and progress lines or
 * carry a stop switch that another thread triggers. The tests also check that the outcome keeps
 * the exact bytes sent and received, the parsed result code and the stage timings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "request/assembly.h"
#include "run/exit_status.h"
#include "run/send_exchange.h"
#include "scripted_server.h"

namespace {

using namespace orvek;
using namespace orvek::testing;

// Assembled once and shared by all tests. The dereference assumes assembly succeeds for this fixed
// input. The bytes on the wire should equal its header followed by its body.
const auto kRequest = *AssembleRequest(GbkText("key"), GbkText("<OP>0</OP>"), CharsetNumber(0), ApiNumber(2), FamilyNumber(0), GbkText("127.0.0.1"));

ExchangeOutcome SendTo(std::uint16_t port, int timeoutMs, const SendHooks& hooks = {}) {
    ExchangeLimits limits;
    // One value serves as both the connect and I/O timeout; 300 ms appears in ending texts as 0.3
    // s.
    limits.connectTimeoutMs = limits.ioTimeoutMs = timeoutMs;
    return SendExchange(GbkText("127.0.0.1"), port, FamilyNumber(0), kRequest, limits, hooks);
}

// Every way an exchange ends has one name and one text, whichever face
// shows it; each is told as it happened, never as another.
TEST(RunService, EveryEndingIsToldAsItHappened) {
    // A -3 answer still counts as answered but maps to the platform-failure exit. Endings with no
    // result code map to the transport-failure exit. Both 800 ms pauses outlast the 300 ms
    // timeout. In the cut-short case, a Content-Length of 5 with no body means the answer starts
    // but stops early.
    const struct {
        const char* label;
        std::vector<ScriptStep> script;
        Ending ending;
        std::string text;
        int exit;
    } cases[] = {
        {"success", {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n7 rows"), Close()}, Ending::kAnswered, "", kExitSuccess},
        {"refusal", {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n-3"), Close()}, Ending::kAnswered, "",
         kExitPlatformFailure},
        {"no code", {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nOK"), Close()}, Ending::kNoResultCode,
         "the answer carried no result code", kExitTransportFailure},
        {"cut short", {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n"), Pause(800), Close()},
         Ending::kCutShort, "the answer stopped before its result code within 0.3 s", kExitTransportFailure},
        {"silence", {ReadRequest(), Pause(800), Close()}, Ending::kTimedOut, "no answer within 0.3 s",
         kExitTransportFailure},
        {"closed at once", {ReadRequest(), Close()}, Ending::kClosed,
         "the server closed the connection without answering", kExitTransportFailure},
#ifndef _WIN32  // Wine hands a reset on as a close
        {"reset at once", {ReadRequest(), Reset()}, Ending::kReset, "the server reset the connection without answering",
         kExitTransportFailure},
#endif
        {"bad status", {ReadRequest(), Send("HTTP/1.0 501 Unsupported\r\n\r\n"), Close()}, Ending::kBadStatus,
         "the server answered \"HTTP/1.0 501 Unsupported\"", kExitTransportFailure},
    };
    for (const auto& c : cases) {
        ScriptedServer server(c.script);
        // The log the service keeps is every stage's lines as a face shows
        // them, then the words for an ending the stages do not name.
        std::string shown;
        SendHooks hooks;
        // Collects every progress line as a front end would show it, so the log can be rebuilt
        // independently.
        hooks.onStage = [&shown](const StageEvent&, const ProgressReport& report, long long) {
            for (const std::string& line : report.lines) shown = AppendLogLine(shown, line);
        };
        const std::int64_t before = WallClockMs();
        const ExchangeOutcome outcome = SendTo(server.port(), 300, hooks);
        server.Join();
        const std::string ending = EndingLogLine(outcome);
        // The outcome's log is the stage lines plus an ending line. EndingLogLine supplies that
        // line only for timeouts, cut-short answers, closes and resets; other endings add nothing.
        EXPECT_EQ(outcome.log, ending.empty() ? shown : AppendLogLine(shown, ending)) << c.label;
        EXPECT_EQ(ending.empty(), c.ending != Ending::kTimedOut && c.ending != Ending::kCutShort &&
                                      c.ending != Ending::kClosed && c.ending != Ending::kReset)
            << c.label;
        // The start time is wall-clock milliseconds, taken within the call.
        EXPECT_GE(outcome.startMs, before) << c.label;
        EXPECT_LE(outcome.startMs, WallClockMs()) << c.label;
        EXPECT_EQ(outcome.ending, c.ending) << c.label;
        EXPECT_EQ(EndingText(outcome), c.text) << c.label;
        EXPECT_EQ(ExitStatusOf(outcome), c.exit) << c.label;
        EXPECT_EQ(outcome.request, kRequest.header + kRequest.body) << c.label;
        // What the server read is exactly what the outcome records as sent.
        EXPECT_EQ(server.received(), outcome.request) << c.label;
    }
    RefusedPort refused;
    // A port nothing listens on ends without a connection, and the text carries the system's own
    // message.
    const ExchangeOutcome none = SendTo(refused.port(), 300);
    EXPECT_EQ(none.ending, Ending::kNoConnection);
    EXPECT_EQ(EndingText(none), "no connection: 连接被拒绝 (connection refused)");
}

TEST(RunService, AnAnswerKeepsItsBytesCodeAndTimes) {
    // Content-Length 6 covers exactly "-7\r\nxy", so the whole body arrives and the code is read
    // from its first line.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n-7\r\nxy"), Close()});
    std::vector<int> stages;
    SendHooks hooks;
    hooks.onStage = [&](const StageEvent& stage, const ProgressReport&, long long) { stages.push_back(stage.code); };
    const ExchangeOutcome outcome = SendTo(server.port(), 2000, hooks);
    EXPECT_EQ(outcome.code, -7);
    EXPECT_EQ(outcome.body, "-7\r\nxy");
    EXPECT_EQ(outcome.response, "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n-7\r\nxy");
    // The summary begins with the code followed by a space.
    EXPECT_EQ(outcome.summary.substr(0, 3), "-7 ");
    EXPECT_TRUE(outcome.times.connect && outcome.times.firstByte && outcome.times.body);
    // A complete exchange reports its stages in this order.
    EXPECT_EQ(stages, (std::vector<int>{PROGRESS_CONNECTING, PROGRESS_SENDING_HEADER, PROGRESS_SENDING_BODY,
                                        PROGRESS_RECEIVING_HEADER, PROGRESS_RECEIVING_BODY, PROGRESS_COMPLETE}));
}

TEST(RunService, AStoppedExchangeSaysSoAndKeepsWhatCame) {
    // The server sends a partial status line, then holds the connection for 3 s, while the
    // client's timeout is 10 s.
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200"), Pause(3000), Close()});
    SendHooks hooks;
    hooks.stop = std::make_shared<ExchangeStop>();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Triggered from another thread 300 ms in, so the exchange must notice it while waiting to
        // read.
        hooks.stop->Stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const ExchangeOutcome outcome = SendTo(server.port(), 10000, hooks);
    stopper.join();
    // Finishing under 2 s shows that the stop cut the wait short; neither the pause nor the
    // timeout ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(outcome.ending, Ending::kStopped);
    EXPECT_EQ(EndingText(outcome), "stopped");
    // Bytes received before the stop are kept.
    EXPECT_EQ(outcome.response, "HTTP/1.0 200");
}

}  // namespace
