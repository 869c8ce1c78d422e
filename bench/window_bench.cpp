// Figures of the window in use, offscreen and on loopback:
// - Stop: from the click until Send Data is enabled again, and until the
//   worker's thread has ended, with a server that never answers;
// - the status line's refreshes per second while an exchange runs;
// - resident memory before and after 1,000 exchanges kept in the history.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>
#include <string>
#include <thread>

#include "ui/control_ids.h"
#include "ui/interface_test_dialog.h"
#include "scripted_server.h"

namespace {

using namespace orvek;
using namespace orvek::testing;
using Clock = std::chrono::steady_clock;

// A tone player that plays nothing, so the dialogs built for these figures make no sound.
class Silent : public TonePlayer {
public:
    void Play(int, int) override {}
};

// Reads the "VmRSS:" line of /proc/self/status, such as "VmRSS:    51234 kB". The text after the
// six-character label starts with spaces, which std::stol skips, and it stops at " kB", giving
// 51234. Returns -1 when no such line is found.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

double Ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// The dialog takes its port from this edit box, so setting its text points the next Send Data at
// the scripted server.
void PointAt(InterfaceTestDialog& dialog, std::uint16_t port) {
    static_cast<QLineEdit*>(dialog.control(control::kPortEdit))->setText(QString::number(port));
}

// Runs the worker on a thread of ours, so that its end can be timed.
std::atomic<Clock::rep> workerEnd{0};
// Stands in for the dialog's exchange starter. The lambda captures the shared record, which keeps
// it alive on the detached thread after the dialog lets go. When RunExchange returns, the thread
// stores the clock's raw tick count in workerEnd, where zero means the worker has not ended yet.
bool TimedStarter(std::shared_ptr<ExchangeRecord> record, ExchangeLimits limits) {
    std::thread([record = std::move(record), limits] {
        RunExchange(*record, limits);
        workerEnd = Clock::now().time_since_epoch().count();
    }).detach();
    return true;
}

void StopFigures(const QString& directory) {
    constexpr int kRounds = 20;
    double enabledMs = 0, endedMs = 0, worstEndedMs = 0;
    // Each round gets a new server that reads the request and then stays silent for 3000 ms, so
    // the exchange is still waiting when Stop is clicked.
    for (int round = 0; round < kRounds; ++round) {
        ScriptedServer silent({ReadRequest(), Pause(3000), Close()});
        InterfaceTestDialog dialog(directory.toStdString());
        dialog.setTonePlayer(std::make_unique<Silent>());
        dialog.setExchangeStarter(TimedStarter);
        PointAt(dialog, silent.port());
        // Cleared before sending, so the wait below sees only this round's worker end.
        workerEnd = 0;
        dialog.OnSendData();
        QTest::qWait(150);  // waiting for the answer by now
        const auto click = Clock::now();
        QTest::mouseClick(static_cast<QPushButton*>(dialog.control(control::kStop)), Qt::LeftButton);
        // Taken as soon as mouseClick returns, so this measures how long the dialog takes to
        // handle the click itself.
        const auto enabled = Clock::now();
        if (!static_cast<QPushButton*>(dialog.control(control::kSendData))->isEnabled()) std::puts("Send Data not enabled!");
        // Polls every 100 µs and gives up after 5 s.
        while (workerEnd.load() == 0 && Clock::now() - click < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Turns the stored tick count back into a time point of the same steady clock.
        const double ended = Ms(Clock::time_point(Clock::duration(workerEnd.load())) - click);
        enabledMs += Ms(enabled - click);
        endedMs += ended;
        worstEndedMs = std::max(worstEndedMs, ended);
    }
    std::printf("stop, %d rounds against a silent server: Send Data enabled after %.3f ms on average; "
                "worker thread ended after %.2f ms on average, %.2f ms at worst\n",
                kRounds, enabledMs / kRounds, endedMs / kRounds, worstEndedMs);
}

// Samples the status text every 5 ms for 2 s and counts how often it changes. The server's 2500 ms
// pause covers the 100 ms lead-in plus the 2 s window. Dividing by 2.0 gives changes per second,
// and a rate above about 200 a second could not be seen at this sampling.
void RefreshFigures(const QString& directory) {
    ScriptedServer silent({ReadRequest(), Pause(2500), Close()});
    InterfaceTestDialog dialog(directory.toStdString());
    dialog.setTonePlayer(std::make_unique<Silent>());
    PointAt(dialog, silent.port());
    auto* status = static_cast<QLabel*>(dialog.control(control::kStatusLine));
    dialog.OnSendData();
    QTest::qWait(100);
    int changes = 0;
    QString last = status->text();
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) {
        QTest::qWait(5);
        if (status->text() != last) {
            ++changes;
            last = status->text();
        }
    }
    std::printf("status line while waiting: %.1f refreshes a second (timer every %d ms; the text shows tenths)\n",
                changes / 2.0, InterfaceTestDialog::kStatusRefreshMs);
    // Ends the waiting exchange before the dialog and the server go out of scope.
    dialog.OnStop();
}

void HistoryFigures(const QString& directory) {
    constexpr int kExchanges = 1000;
    constexpr int kPerServer = 250;  // a scripted server serves for a bounded time
    const std::string body(200, '1');
    std::unique_ptr<ScriptedServer> server;
    InterfaceTestDialog dialog(directory.toStdString());
    dialog.setTonePlayer(std::make_unique<Silent>());
    dialog.show();
    QSignalSpy finished(&dialog, &InterfaceTestDialog::exchangeFinished);
    const long before = ResidentKiB();
    const auto start = Clock::now();
    for (int i = 0; i < kExchanges; ++i) {
        // A scripted server is given kPerServer exchanges, so a new one replaces it every 250, and
        // the dialog is pointed at its port.
        if (i % kPerServer == 0) {
            server = std::make_unique<ScriptedServer>(
                std::vector<ScriptStep>{ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 200\r\n\r\n" + body),
                                        Close()},
                kPerServer);
            PointAt(dialog, server->port());
        }
        dialog.OnSendData();
        // Waits up to 10 s for exchangeFinished. On a timeout it prints at most the log's last 200
        // characters: for a 1,000-character log, from offset 800.
        if (!finished.wait(10000)) {
            std::printf("exchange %d did not finish; the log ends: %s\n", i, dialog.logText().substr(dialog.logText().size() > 200 ? dialog.logText().size() - 200 : 0).c_str());
            return;
        }
    }
    const double seconds = Ms(Clock::now() - start) / 1000;
    const long after = ResidentKiB();
    // Sizes are taken from the first kept exchange, since every exchange here is sent and answered
    // alike.
    const std::vector<KeptExchange> kept = dialog.history();
    std::printf("history: %zu exchanges kept (request %zu bytes, answer %zu bytes, log %zu bytes each) in %.1f s; "
                "resident memory %ld KiB before, %ld KiB after (+%ld KiB)\n",
                kept.size(), kept.front().request.size(), kept.front().response.size(), kept.front().log.size(),
                seconds, before, after, after - before);
}

}  // namespace

// The three figures run in order in one application, sharing one temporary directory that is
// removed when it goes out of scope.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir directory;
    StopFigures(directory.path());
    RefreshFigures(directory.path());
    HistoryFigures(directory.path());
    return 0;
}
