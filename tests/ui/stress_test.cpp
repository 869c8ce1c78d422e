// The window under stress: closed at every stage of an exchange, and 200
// exchanges in a row. Loopback only; every wait is bounded.
#include <QSignalSpy>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "ui/control_ids.h"
#include "result_text.h"
#include "scripted_server.h"
#include "orvek-sim/sim_server.h"
#include "ui_support.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

// Resident and peak resident size of this process, in KiB.
std::pair<long, long> Memory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    long rss = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    }
    return {rss, peak};
}

}  // namespace

class StressTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("TestOrvek")); }

    void closingAtEveryStage() {
        const QString stages[] = {QString(), QStringLiteral("发送=>>>请求头:"), QStringLiteral("接收=<<< 服务器响应头:"),
                                  QStringLiteral("接收=<<< 服务器响应实体:")};
        std::mt19937 random(20261212);
        int closed = 0;
        for (int round = 0; round < 100; ++round) {
            const int stage = round % 4;
            const int pause = static_cast<int>(random() % 60);
            std::vector<ScriptStep> script = {ReadRequest(), Pause(pause)};
            if (stage == 3) {
                script.push_back(Send("HTTP/1.0 200 OK\r\n\r\n"));
                script.push_back(Trickle("12345", 10));
            } else {
                script.push_back(Send("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1"));
            }
            script.push_back(Close());
            ScriptedServer server(script);
            auto f = std::make_unique<DialogFixture>(false);
            f->Open(false);
            f->edit(control::kPortEdit)->setText(QString::number(server.port()));
            f->dialog->OnSendData();
            if (!stages[stage].isEmpty()) {
                QTRY_VERIFY_WITH_TIMEOUT(f->log().contains(stages[stage]), 5000);
            }
            // Varying timings: sometimes events are still pending, sometimes a
            // stage is being handed over right now.
            const int wait = static_cast<int>(random() % 20);
            if (wait % 3 != 0) QTest::qWait(wait);
            f.reset();
            ++closed;
        }
        QCOMPARE(closed, 100);
        // Workers still finishing find nobody to report to.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QApplication::processEvents();
    }

    void twoHundredExchangesInARow() {
        sim::SimServer simulator({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
        std::string error;
        QVERIFY2(Succeeded(simulator.Start(), error), error.c_str());
        DialogFixture f;
        f.edit(control::kPortEdit)->setText(QString::number(simulator.port()));
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        f.combo(control::kOpList)->setCurrentIndex(14);  // a query: the simulator keeps no state for it
        f.dialog->OnExample();
        std::vector<long> resident;
        for (int i = 0; i < 200; ++i) {
            QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
            f.dialog->OnSendData();
            QVERIFY(finished.wait(10000));
            QVERIFY(f.log().endsWith(QStringLiteral("数据提交成功！")));
            resident.push_back(Memory().first);
        }
        const long first = *std::max_element(resident.begin(), resident.begin() + 20);
        const long last = *std::max_element(resident.end() - 20, resident.end());
        qInfo("peak resident size: first 20 exchanges %ld KiB, last 20 %ld KiB, process peak %ld KiB", first, last,
              Memory().second);
#if !defined(__SANITIZE_ADDRESS__)
        // (AddressSanitizer holds freed memory back on purpose, so only a
        // plain build can show that nothing is kept per exchange.)
        QVERIFY2(last - first < 4096, "memory grows with every exchange");
#endif
        QCOMPARE(static_cast<int>(f.tones.size()), 400);
    }
};

QTEST_MAIN(StressTest)
#include "stress_test.moc"
