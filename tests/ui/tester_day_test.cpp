// The window's additions for a day of testing: resizing, the newest log
// lines in sight, Stop, the status line, fresh samples and the shortcuts.
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <atomic>
#include <fstream>
#include <functional>
#include <chrono>
#include <thread>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "result_text.h"
#include "codec/codec.h"
#include "request/assembly.h"
#include "transport/exchange.h"
#include "ui/control_ids.h"
#include "hostile_files.h"
#include "journal/journal.h"
#include "journal/journal_record.h"
#include "results/http_message.h"
#include "sets/baseline.h"
#include "sets/request_set.h"
#include "loopback_record.h"
#include "settings/window_state.h"
#include "scripted_server.h"
#include "ui_support.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

const std::vector<std::pair<int, int>> kRising = {{400, 400}, {800, 300}};

void PointAt(DialogFixture& f, std::uint16_t port) {
    f.edit(control::kHostEdit)->setText(QStringLiteral("127.0.0.1"));
    f.edit(control::kPortEdit)->setText(QString::number(port));
}

// The text of the one report a set run opened; empty unless exactly one was.
QString OnlyReport(const DialogFixture& f) {
    if (f.reports.size() != 1) return {};
    QFile report(f.reports.front());
    return report.open(QIODevice::ReadOnly) ? QString::fromUtf8(report.readAll()) : QString();
}

// One Send Data against a server that answers "1"; whether it ended in time.
bool SendOnce(DialogFixture& f) {
    ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
    PointAt(f, server.port());
    QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
    f.dialog->OnSendData();
    const bool ended = finished.wait(10000);
    server.Join();
    return ended;
}

QString StatusOf(const DialogFixture& f) { return static_cast<QLabel*>(f.dialog->control(control::kStatusLine))->text(); }

// An exchange whose stages the test hands over itself, each at a moment of
// the dialog's clock that the test sets.
class DrivenExchange {
public:
    explicit DrivenExchange(InterfaceTestDialog& dialog) : dialog_(dialog) {
        dialog.setSteadyClock([this] { return std::chrono::steady_clock::time_point(now_.load()); });
        dialog.setExchangeStarter([this](std::shared_ptr<ExchangeRecord> record, ExchangeLimits) {
            record_ = std::move(record);
            return true;
        });
    }
    void At(int ms) { now_ = std::chrono::milliseconds(ms); }
    bool started() const { return record_ != nullptr; }
    // Delivers one stage from a worker's thread and handles it here.
    void Stage(int code, const std::string& text, std::string content = {},
               FailureCause cause = FailureCause::kNone) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            StageEvent stage;
            stage.code = code;
            stage.text = text;
            stage.content = content;
            stage.cause = cause;
            record_->notify(stage);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        worker.join();
    }

private:
    InterfaceTestDialog& dialog_;
    std::shared_ptr<ExchangeRecord> record_;
    std::atomic<std::chrono::steady_clock::duration> now_{};
};

}  // namespace

class TesterDayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("TestOrvek")); }

    void theWindowGrowsAndThePayloadLogAndHistoryTakeTheRoom() {
        DialogFixture f;
        QWidget* log = f.dialog->control(control::kMessageLog);
        QWidget* payload = f.dialog->control(control::kPayloadEdit);
        QWidget* history = f.dialog->control(control::kHistoryList);
        const QSize minimum = f.dialog->minimumSize();
        QVERIFY(f.dialog->maximumWidth() > minimum.width() * 4);
        QVERIFY(f.dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
        // From a window larger than the template: a third of the extra height
        // to the payload, the rest to the log; a quarter of the extra width to
        // the history, the rest to payload and log.
        const QSize natural = minimum + QSize(0, 400);
        f.dialog->resize(natural);
        QTRY_COMPARE(f.dialog->size(), natural);
        const QRect logBefore = log->geometry(), payloadBefore = payload->geometry(), historyBefore = history->geometry();
        const QRect hostBefore = f.dialog->control(control::kHostEdit)->geometry();
        f.dialog->resize(natural + QSize(300, 300));
        QTRY_COMPARE(f.dialog->size(), natural + QSize(300, 300));
        QCOMPARE(log->width(), logBefore.width() + 225);
        QCOMPARE(history->width(), historyBefore.width() + 75);
        QCOMPARE(log->height(), logBefore.height() + 200);
        QCOMPARE(payload->height(), payloadBefore.height() + 100);
        QCOMPARE(log->y(), logBefore.y() + 100);
        QCOMPARE(f.dialog->control(control::kHostEdit)->geometry(), hostBefore);
        QVERIFY(history->geometry().right() < f.dialog->width());
        QVERIFY(log->geometry().right() < history->geometry().left());

        f.dialog->resize(minimum - QSize(100, 100));  // the floor
        QTRY_COMPARE(f.dialog->size(), minimum);
    }

    // The client areas of a 1280 x 720 screen with a 40-pixel task bar, a
    // 1366 x 768 one, and the smallest the window allows: everything a
    // tester needs is inside the window, nothing lies on anything else.
    void theWindowFitsTheScreensTestersHave() {
        DialogFixture f;
        const QSize minimum = f.dialog->minimumSize();
#ifndef _WIN32
        // Under Wine the offscreen platform finds none of a desktop's fonts, so
        // its dialog units are not the window's: the sizes are proved here
        // and by the window on a real display in the Windows stage.
        QVERIFY2(minimum.width() <= 1270 && minimum.height() <= 650,
                 qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));
#endif
        for (QSize client : {QSize(1270, 650), QSize(1356, 690), minimum}) {
            client = client.expandedTo(minimum);
            f.dialog->resize(client);
            QTRY_COMPARE(f.dialog->size(), client);
            const QRect inside(QPoint(0, 0), client);
            const int ids[] = {control::kSendData, control::kStop, control::kMessageLog, control::kStatusLine,
                               control::kHistoryList, control::kRunSet, control::kSaveExchange, control::kCopyCurl,
                               control::kPayloadEdit, control::kMd5Edit, control::kReturnCodes};
            for (const int id : ids) {
                const QRect placed = f.dialog->control(id)->geometry();
                QVERIFY2(inside.contains(placed), qPrintable(QStringLiteral("control %1 at %2,%3 %4x%5 in %6x%7")
                                                                 .arg(id).arg(placed.x()).arg(placed.y())
                                                                 .arg(placed.width()).arg(placed.height())
                                                                 .arg(client.width()).arg(client.height())));
            }
            const QRect log = f.dialog->control(control::kMessageLog)->geometry();
            QVERIFY(log.height() >= 150);  // the verdict and the lines before it in sight
            QVERIFY(f.dialog->control(control::kSendData)->geometry().bottom() < log.top());
            QVERIFY(log.bottom() < f.dialog->control(control::kStatusLine)->geometry().top());
            QVERIFY(f.dialog->control(control::kHistoryList)->geometry().bottom() <
                    f.dialog->control(control::kRunSet)->geometry().top());
        }
    }

    void sizeAndPlaceComeBackAndOnScreen() {
        DialogFixture f;
        f.dialog->setGeometry(QRect(QPoint(20, 30), f.dialog->minimumSize() + QSize(40, 50)));
        const QRect left = f.dialog->geometry();
        f.dialog->reject();
        f.Open();
        // As it was left, as far as this screen holds it (the frame's allowance kept free).
        const QSize room = f.dialog->screen()->availableGeometry().size() - QSize(0, 40);
        QCOMPARE(f.dialog->size(), left.size().boundedTo(room).expandedTo(f.dialog->minimumSize()));
        QVERIFY(f.dialog->size() != f.dialog->minimumSize() || room.height() < left.height());
        // Left beyond a screen that has since shrunk: brought back whole.
        f.dialog->setGeometry(QRect(QPoint(5000, 4000), f.dialog->minimumSize()));
        f.dialog->reject();
        f.Open();
        const QRect screen = f.dialog->screen()->availableGeometry();
        QVERIFY(f.dialog->geometry().left() < screen.right());
        QVERIFY(f.dialog->geometry().top() < screen.bottom());
    }

    void theNewestLogLinesStayInSightUnlessScrolledUp() {
        DialogFixture f;
        auto* log = f.text(control::kMessageLog);
        QScrollBar* bar = log->verticalScrollBar();
        // A raw post previews the payload as it is: 200 lines, far more
        // than the log is high.
        QTest::mouseClick(f.radio(control::kApiRaw), Qt::LeftButton);
        QStringList lines;
        for (int i = 0; i < 200; ++i) lines << QStringLiteral("<L>%1</L>").arg(i);
        f.text(control::kPayloadEdit)->setPlainText(lines.join(QLatin1Char('\n')));
        f.dialog->OnTreatData();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        bar->setValue(0);  // the user reads from the top
        f.dialog->OnTreatData();
        QCOMPARE(bar->value(), 0);
    }

    void stopEndsAnExchangeWithASilentServer() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Pause(4000), Close()});
        PointAt(f, server.port());
        QVERIFY(!f.button(control::kStop)->isEnabled());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        f.dialog->OnSendData();
        QVERIFY(f.button(control::kStop)->isEnabled());
        QTRY_VERIFY(f.log().endsWith(QStringLiteral("接收=<<< 服务器响应头:")));
        QTest::mouseClick(f.button(control::kStop), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(f.log().endsWith(QStringLiteral("\r\n已停止(Stop)，停在: 接收=<<< 服务器响应头:")));
        QVERIFY(!f.dialog->exchangeRunning());
        QVERIFY(f.button(control::kSendData)->isEnabled());
        QVERIFY(!f.button(control::kStop)->isEnabled());
        QCOMPARE(f.tones, kRising);
        QVERIFY(StatusOf(f).startsWith(QStringLiteral("已停止(Stop)")));
        // Nothing of the stopped exchange comes after, and a new one runs.
        const QString stopped = f.log();
        QTest::qWait(200);
        QCOMPARE(f.log(), stopped);
    }

    void stopLeavesTheStoppedExchangeInSightAfterEarlierOnes() {
        DialogFixture f;
        ScriptedServer answering({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
        ScriptedServer silent({ReadRequest(), Pause(4000), Close()});
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        PointAt(f, answering.port());
        f.dialog->OnSendData();
        QVERIFY(finished.wait(10000));
        PointAt(f, silent.port());
        f.dialog->OnSendData();
        QTRY_VERIFY(f.log().endsWith(QStringLiteral("接收=<<< 服务器响应头:")));
        // A click gives Stop the keyboard; once it is disabled, the keyboard
        // goes back to Send Data, not to the history (which would show the
        // first exchange's log instead).
        QTest::mouseClick(f.button(control::kStop), Qt::LeftButton);
        QVERIFY(f.log().endsWith(QStringLiteral("\r\n已停止(Stop)，停在: 接收=<<< 服务器响应头:")));
        QVERIFY(f.button(control::kSendData)->hasFocus());
    }

    void theStatusLineShowsTheStageTimesAndTheReason() {
        DialogFixture f;
        DrivenExchange exchange(*f.dialog);
        exchange.At(0);
        f.dialog->OnSendData();
        QVERIFY(exchange.started());
        exchange.At(1);
        exchange.Stage(PROGRESS_CONNECTING, "c");
        exchange.At(4);
        exchange.Stage(PROGRESS_SENDING_HEADER, "h");
        exchange.At(5);
        exchange.Stage(PROGRESS_SENDING_BODY, "b");
        exchange.At(6);
        exchange.Stage(PROGRESS_RECEIVING_HEADER, Gbk("接收=<<< 服务器响应头:"));
        exchange.At(1256);
        QTRY_COMPARE(StatusOf(f), QStringLiteral("接收=<<< 服务器响应头: 1.2 s"));  // refreshed while it waits
        exchange.At(1258);
        exchange.Stage(PROGRESS_RECEIVING_BODY, "r", "HTTP/1.0 200 OK\r\n");
        exchange.At(1260);
        exchange.Stage(PROGRESS_COMPLETE, "d", "1");
        QCOMPARE(StatusOf(f), QStringLiteral("连接 3 ms  发送 2 ms  首字节 1252 ms  实体 2 ms  共 1260 ms"));

        DialogFixture refusedCase;
        RefusedPort refused;
        PointAt(refusedCase, refused.port());
        QSignalSpy finished(refusedCase.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        refusedCase.dialog->OnSendData();
        QVERIFY(finished.wait(10000));
        QVERIFY2(StatusOf(refusedCase).startsWith(QStringLiteral("连接被拒绝 (connection refused)  连接 ")),
                 qPrintable(StatusOf(refusedCase)));
    }

    void aPayloadNamingAnotherTerminalIsWarnedOf() {
        DialogFixture f;
        DrivenExchange exchange(*f.dialog);
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        f.text(control::kPayloadEdit)->setPlainText(QStringLiteral("<PID>P02</PID>"));
        f.dialog->OnSendData();
        QVERIFY(exchange.started());
        QVERIFY(f.messages.shown.empty());  // a line, not a box
        QVERIFY2(StatusOf(f).startsWith(QStringLiteral("注意: 数据的 <PID> 是 “P02”，PDA编号是 “P01”")), qPrintable(StatusOf(f)));
    }

    void anUntouchedSampleFollowsTheTerminalAndAccount() {
        DialogFixture f;
        f.edit(control::kPidEdit)->setFocus();
        QTest::keyClicks(f.edit(control::kPidEdit), QStringLiteral("P7"));
        QVERIFY(f.text(control::kPayloadEdit)->toPlainText().contains(QStringLiteral("<PID>P7</PID>")));
        QTest::keyClicks(f.edit(control::kCidEdit), QStringLiteral("C9"));
        QVERIFY(f.text(control::kPayloadEdit)->toPlainText().contains(QStringLiteral("<CID>C9</CID>")));
        // Once the tester has edited the payload, it is theirs.
        f.text(control::kPayloadEdit)->setPlainText(QStringLiteral("<PID>mine</PID>"));
        QTest::keyClicks(f.edit(control::kPidEdit), QStringLiteral("8"));
        QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(), QStringLiteral("<PID>mine</PID>"));
    }

    void theHistoryKeepsEachExchangeAndItsExactBytes() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1"), Close()}, 2);
        PointAt(f, server.port());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        f.dialog->OnSendData();
        QVERIFY(finished.wait(10000));
        const QString firstLog = f.log();
        const std::string firstRequest = server.received();
        f.edit(control::kPidEdit)->setText(QStringLiteral("P2"));
        f.dialog->OnSendData();
        QVERIFY(finished.wait(10000));
        server.Join();

        QCOMPARE(f.historyRows(), 2);
        QVERIFY2(f.historyRow(0).contains(QStringLiteral(" ms  1 成功  ")), qPrintable(f.historyRow(0)));
        QCOMPARE(f.dialog->history().back().request, firstRequest);
        QCOMPARE(f.dialog->history().back().response,
                 std::string("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1"));
        f.edit(control::kMd5Edit)->clear();
        f.chooseHistoryRow(1);  // the older one: its log and its signature come back (from the journal)
        QTRY_COMPARE(f.edit(control::kMd5Edit)->text().size(), 32);
        QCOMPARE(f.log(), firstLog);
        QVERIFY(QString::fromStdString(firstRequest).contains(f.edit(control::kMd5Edit)->text()));

        // Saved to the files the tester names; the request replays as it stands.
        const QString base = f.directory.filePath(QStringLiteral("first"));
        f.dialog->setFileChooser([&](bool save, const QString&, const QString&) { return save ? base : QString(); });
        f.dialog->OnSaveExchange();
        QFile request(base + QStringLiteral(".request"));
        QVERIFY(request.open(QIODevice::ReadOnly));
        const QByteArray saved = request.readAll();
        QCOMPARE(saved.toStdString(), firstRequest);
        ScriptedServer replay({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
        auto record = LoopbackRecord(replay.port(), saved.toStdString());  // its bytes, sent as they are
        RunExchange(*record);
        replay.Join();
        QCOMPARE(replay.received(), firstRequest);
        QVERIFY(QFile::exists(base + QStringLiteral(".log.txt")));
        QVERIFY(QFile::exists(base + QStringLiteral(".response")));
        QCOMPARE(QString::fromStdString(LoadWindowState(WindowStatePath(f.directory.path().toStdString())).exchangeFolder),
                 f.directory.path());
        // Saved again under the same name: asked first, and left alone on No.
        f.messages.shown.clear();
        QFile::remove(base + QStringLiteral(".response"));
        SetQuestionAnswer(false);
        f.dialog->OnSaveExchange();
        QCOMPARE(f.messages.shown.size(), std::size_t{1});
        QCOMPARE(f.messages.shown[0].icon, MessageIcon::kQuestion);
        QVERIFY(f.messages.shown[0].text.contains(QStringLiteral("first.request")));
        QVERIFY(!QFile::exists(base + QStringLiteral(".response")));
        SetQuestionAnswer(true);
        f.dialog->OnSaveExchange();
        QVERIFY(QFile::exists(base + QStringLiteral(".response")));

#ifdef _WIN32
        // Windows asks for which shell; cmd.exe's command reads the body from a file.
        QCOMPARE(f.button(control::kCopyCurl)->findChild<QMenu*>()->actions().size(), 2);
        f.dialog->OnCopyCurl(CurlShell::kCmd);
        const QString command = QGuiApplication::clipboard()->text();
        QVERIFY2(command.startsWith(QStringLiteral("curl.exe --http1.0 ")), qPrintable(command));
        QString bodyFile = command.mid(command.lastIndexOf(QStringLiteral("@")) + 1);
        bodyFile.remove(QLatin1Char('^')).remove(QLatin1Char('"'));
        QFile body(bodyFile);
        QVERIFY2(body.open(QIODevice::ReadOnly), qPrintable(bodyFile));
        QCOMPARE(body.readAll().toStdString(), std::string(RequestBody(firstRequest)));
        QCOMPARE(StatusOf(f), QStringLiteral("已复制 curl 命令 (copied, cmd.exe): ") + f.historyRow(1));
        constexpr CurlShell kShell = CurlShell::kPowerShell;
        const QString kCopied = QStringLiteral("已复制 curl 命令 (copied, PowerShell): ");
#else
        constexpr CurlShell kShell = CurlShell::kPosix;
        const QString kCopied = QStringLiteral("已复制 curl 命令 (copied): ");
        f.dialog->OnCopyCurl(kShell);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("| curl --http1.0 ")));
        // It copied the exchange the log shows, and says which.
        QCOMPARE(StatusOf(f), kCopied + f.historyRow(1));
#endif

        // The log shows something else: nothing to act on, and it says so.
        QGuiApplication::clipboard()->clear();
        f.dialog->OnTreatData();
        f.dialog->OnCopyCurl(kShell);
        f.dialog->OnSaveExchange();
        QCOMPARE(StatusOf(f), QStringLiteral("信息输出里没有交换 (no exchange in the log)"));
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        f.chooseHistoryRow(0);  // the newest, chosen: it is shown and acted on
        f.dialog->OnCopyCurl(kShell);
        QCOMPARE(StatusOf(f), kCopied + f.historyRow(0));
    }

    // Every exchange is also kept in the journal beside the program, written
    // off the window's thread; a damaged journal is set aside with a word,
    // and the window goes on with a new one.
    void exchangesAreKeptInTheJournalBesideTheProgram() {
        DialogFixture f(false);
        const std::string path = f.directory.filePath(QStringLiteral("TestOrvek_journal.db")).toStdString();
        std::ofstream(path, std::ios::binary) << std::string(3000, 'z');
        f.Open();
        // Said as the window starts, which does not wait for it.
        const auto* status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine));
        QTRY_VERIFY2(status->toolTip().contains(QStringLiteral("TestOrvek_journal.db is damaged; it is kept as ")) &&
                         status->toolTip().endsWith(QStringLiteral("TestOrvek_journal.db.damaged-1 and a new journal begun")),
                     qPrintable(status->toolTip()));
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
        PointAt(f, server.port());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        f.dialog->OnSendData();
        QVERIFY(finished.wait(10000));
        server.Join();
        auto opened = journal::Journal::Open(path, nullptr);
        QVERIFY(opened.ok());
        auto& kept = *(*opened);
        QTRY_COMPARE(kept.Count({}), std::int64_t{1});
        const auto record = kept.Get(kept.Find({}, 0, 1)[0].id);
        QCOMPARE(record->request, server.received());
        QCOMPARE(record->code, std::optional<int>(1));
        QCOMPARE(record->log, f.dialog->logText());
    }

    // With no place that takes a journal the window says so once and goes
    // on: every exchange is sent, listed and shown from memory.
    void withoutAJournalTheWindowGoesOn() {
        DialogFixture f(false);
        QDir(f.directory.path()).mkpath(QStringLiteral("TestOrvek_journal.db"));
        QDir(f.directory.path()).mkpath(QStringLiteral("data/TestOrvek/TestOrvek_journal.db"));
        f.Open();
        auto* status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine));
        QTRY_VERIFY2(status->toolTip().startsWith(QStringLiteral("日志无法打开 (no journal): ")) &&
                         status->toolTip().contains(QStringLiteral("is not a regular file")) &&
                         status->toolTip().endsWith(QStringLiteral("本次的交换只保存在内存中 (kept in memory for this session)")),
                     qPrintable(status->toolTip()));
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()}, 2);
        PointAt(f, server.port());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        for (int i = 0; i < 2; ++i) {
            f.dialog->OnSendData();
            QVERIFY(finished.wait(10000));
        }
        server.Join();
        QCOMPARE(f.historyRows(), 2);
        // Kept by the same journal as ever, in memory: newest first, with their bytes.
        const auto kept = f.dialog->history();
        QCOMPARE(kept.size(), std::size_t{2});
        QCOMPARE(kept[1].request + kept[0].request, server.received());
        QCOMPARE(kept[0].log, f.dialog->logText());
        const QString log = f.log();
        f.chooseHistoryRow(1);
        f.chooseHistoryRow(0);
        QCOMPARE(f.log(), log);
        // Said once, not again with every exchange (the writer answers within 20 ms).
        QTest::qWait(300);
        QVERIFY2(!status->toolTip().contains(QStringLiteral("日志")), qPrintable(status->toolTip()));
    }

    // A kept exchange goes back into the form (a double click, or the list's
    // menu), across a restart: family, operation, API type, charset, server,
    // PID, CID and the payload as sent, its sample-shaped time made today's;
    // the key stays the form's, and the payload no longer follows the
    // terminal as a sample does. Sent again, it is the same request but for
    // its time and its signature.
    void aKeptExchangeLoadsIntoTheForm() {
        const struct {
            int family, api, charset, op;
            bool dated;  // the sample carries a <DATE>
        } forms[] = {
            {control::kActionScan, control::kApiStandard, control::kCharsetUtf8, 2, false},
            {control::kActionGeneral, control::kApiRaw, control::kCharsetGbk, 3, true},
        };
        for (const auto& form : forms) {
            DialogFixture f;
            ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()}, 2);
            PointAt(f, server.port());
            QTest::mouseClick(f.radio(form.family), Qt::LeftButton);
            QTest::mouseClick(f.radio(form.api), Qt::LeftButton);
            QTest::mouseClick(f.radio(form.charset), Qt::LeftButton);
            f.combo(control::kOpList)->setCurrentIndex(form.op);
            f.edit(control::kPidEdit)->setText(QStringLiteral("P09"));
            f.edit(control::kCidEdit)->setText(QStringLiteral("月结"));
            f.dialog->OnExample();
            f.text(control::kPayloadEdit)->appendPlainText(QStringLiteral("<NOTE>上海 \"站\"</NOTE>"));
            QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
            f.dialog->OnSendData();
            QVERIFY(finished.wait(10000));
            const QString payload = f.text(control::kPayloadEdit)->toPlainText();
            const std::string sent = f.dialog->history().front().request;

            f.Open();  // a new window, its form as the settings file has it, another day
            f.dialog->setClock([] { return LocalTime{2030, 1, 2, 3, 4, 5}; });
            QTRY_COMPARE(f.historyRows(), 1);
            f.edit(control::kKeyEdit)->setText(QStringLiteral("KEY2"));
            const QModelIndex first = f.historyList()->model()->index(0, 0);
            f.historyList()->setCurrentIndex(first);
            emit f.historyList()->doubleClicked(first);
            QTRY_VERIFY2(StatusOf(f).startsWith(QStringLiteral("已载入表单 (loaded into the form): ")), qPrintable(StatusOf(f)));
            for (const int id : {form.family, form.api, form.charset}) QVERIFY2(f.radio(id)->isChecked(), qPrintable(QString::number(id)));
            QCOMPARE(f.combo(control::kOpList)->currentIndex(), form.op);
            QCOMPARE(f.edit(control::kPidEdit)->text(), QStringLiteral("P09"));
            QCOMPARE(f.edit(control::kCidEdit)->text(), QStringLiteral("月结"));
            QCOMPARE(f.edit(control::kHostEdit)->text(), QStringLiteral("127.0.0.1"));
            QCOMPARE(f.edit(control::kPortEdit)->text(), QString::number(server.port()));
            QCOMPARE(f.edit(control::kKeyEdit)->text(), QStringLiteral("KEY2"));
            const QString loaded = f.text(control::kPayloadEdit)->toPlainText();
            QCOMPARE(loaded.contains(QStringLiteral("<DATE>2030.01.02 03:04:05</DATE>")), form.dated);
            QCOMPARE(QString(loaded).remove(QRegularExpression(QStringLiteral("<DATE>[^<]*</DATE>"))),
                     QString(payload).remove(QRegularExpression(QStringLiteral("<DATE>[^<]*</DATE>"))));
            QTest::keyClicks(f.edit(control::kPidEdit), QStringLiteral("X"));
            QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(), loaded);  // an edited payload stays as it is
            f.edit(control::kPidEdit)->setText(QStringLiteral("P09"));
            f.edit(control::kKeyEdit)->setText(QStringLiteral("uopa6830CVY"));

            QSignalSpy again(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
            f.dialog->OnSendData();
            QVERIFY(again.wait(10000));
            server.Join();
            const auto kept = f.dialog->history();  // this window's
            QCOMPARE(kept.size(), std::size_t{1});
            const auto timeless = [](std::string bytes) {
                for (const auto& [open, close] : {std::pair{"<DATE>", "</DATE>"}, std::pair{"%3cDATE%3e", "%3c%2fDATE%3e"},
                                                  std::pair{"%3cMD5%3e", "%3c%2fMD5%3e"}, std::pair{"<MD5>", "</MD5>"}}) {
                    const std::size_t from = bytes.find(open), to = bytes.find(close);
                    if (from != std::string::npos && to != std::string::npos) bytes.erase(from, to - from);
                }
                return bytes;
            };
            QCOMPARE(timeless(kept[0].request), timeless(sent));
            QCOMPARE(kept[0].request != sent, form.dated);
        }
    }

    // Where the program's folder takes no journal, the user's application
    // data does, and the status line says where and why.
    void aJournalKeptElsewhereIsSaid() {
        DialogFixture f(false);
        QDir(f.directory.path()).mkpath(QStringLiteral("TestOrvek_journal.db"));
        f.Open();
        const QString first = QDir::toNativeSeparators(f.directory.filePath(QStringLiteral("TestOrvek_journal.db")));
        const QString kept = QDir::toNativeSeparators(f.directory.filePath(QStringLiteral("data/TestOrvek/TestOrvek_journal.db")));
        auto* status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine));
        // Separators as the system writes them: the folder the fixture names
        // has forward ones, what the program joins to it its own.
        const auto said = [&] {
            return QDir::toNativeSeparators(status->toolTip()) ==
                   QStringLiteral("the journal is kept in %1 (%2 is not a regular file)").arg(kept, first);
        };
        QTRY_VERIFY2(said(), qPrintable(status->toolTip()));
        QVERIFY(SendOnce(f));
        auto opened = journal::Journal::Open(Utf8Path(QDir::fromNativeSeparators(kept).toStdString()), nullptr);
        QVERIFY(opened.ok());
        QTRY_COMPARE((*opened)->Count({}), std::int64_t{1});
    }

    // The history reads the journal: what earlier sessions kept comes back a
    // page at a time, is found by a search of payloads and answers (Chinese
    // in GBK too) and by the filter dialog, shows its log and saves its
    // bytes, and chosen entries export as a request set and as HAR.
    void theHistoryReadsTheJournalOfEarlierSessions() {
        DialogFixture f(false);
        const std::string path = f.directory.filePath(QStringLiteral("TestOrvek_journal.db")).toStdString();
        const std::int64_t now = journal::NowMs();
        {
            auto opened = journal::Journal::Open(path, nullptr);
            QVERIFY(opened.ok());
            auto& kept = *(*opened);
            std::string error;
            for (int i = 0; i < 450; ++i) {
                journal::Record r;
                r.timeMs = now - (450 - i) * 60'000;  // one a minute, the oldest seven hours ago
                r.host = GbkText(i % 5 == 0 ? "10.1.0.7" : "127.0.0.1");
                r.port = 8080;
                // Each filter below picks a number of its own, fewer than a page.
                r.family = FamilyNumber(i % 7 == 0 ? 2 : i % 2);
                r.operation = GbkText(Gbk(i % 10 == 3 ? "A-查件" : "0-取件"));
                r.apiType = ApiNumber(0);
                r.pid = GbkText(std::string("P").append(std::to_string(i % 50)));
                const int kind = i % 9;  // five successes, three failures, one without an answer
                if (kind < 8) r.code = kind < 5 ? 1 : kind < 7 ? -3 : -12;
                r.result = kind < 5 ? ExchangeResult::kSuccess : kind < 8 ? ExchangeResult::kFailure : ExchangeResult::kNoAnswer;
                r.outcome = GbkText(Gbk(kind < 5 ? "1 成功" : kind < 8 ? "-3 不能重复派送" : "连接服务器失败!"));
                r.payload = GbkText(Gbk(i == 7 ? "<TRACKPLACE>上海浦东</TRACKPLACE>" : std::string("<NUM>TS").append(std::to_string(i)).append("</NUM>")));
                r.request = "POST /cgi-bin/Orvek.dll HTTP/1.0\r\n\r\nMfcISAPICommand=RirTransnv&cdata=" + r.payload.bytes() +
                            "%3cMD5%3e0123456789abcdef0123456789abcdef%3c%2fMD5%3e";
                if (kind < 8) r.response = "HTTP/1.0 200 OK\r\n\r\n" + Gbk(i == 14 ? "-3\r\n该票已经送达" : "1");
                r.log = GbkText(Gbk(std::string("交换 ").append(std::to_string(i))));
                QVERIFY(ValueOr(kept.Add(r), std::int64_t{0}, error) > 0);
            }
        }
        f.Open();
        QTRY_COMPARE(f.historyRows(), 200);  // a page, newest first
        QVERIFY2(f.historyRow(0).contains(QStringLiteral("连接服务器失败!")), qPrintable(f.historyRow(0)));
        f.historyList()->scrollToBottom();
        QTRY_VERIFY(f.historyRows() > 200);
        f.historyList()->scrollToBottom();
        QTRY_COMPARE(f.historyRows(), 450);

        // An entry of an earlier session: its log, its signature, its bytes.
        f.chooseHistoryRow(449);  // the oldest
        QTRY_COMPARE(f.log(), QStringLiteral("交换 0"));
        QCOMPARE(f.edit(control::kMd5Edit)->text(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        const QString base = f.directory.filePath(QStringLiteral("oldest"));
        f.dialog->setFileChooser([&](bool save, const QString&, const QString&) { return save ? base : QString(); });
        f.dialog->OnSaveExchange();
        QFile saved(base + QStringLiteral(".request"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().endsWith("<NUM>TS0</NUM>%3cMD5%3e0123456789abcdef0123456789abcdef%3c%2fMD5%3e"));

        // The search box: three characters and more by index, fewer row by row.
        const struct {
            QString text;
            int rows;
        } searches[] = {
            {QStringLiteral("上海浦"), 1},   // in a GBK payload
            {QStringLiteral("送达"), 1},     // in a GBK answer, two characters
            {QStringLiteral("TS44"), 11},    // TS44 and TS440..TS449
            {QStringLiteral("nowhere"), 0},
        };
        for (const auto& search : searches) {
            f.edit(control::kHistorySearch)->setText(search.text);
            QTRY_COMPARE(f.historyRows(), search.rows);
        }
        f.edit(control::kHistorySearch)->clear();
        QTRY_COMPARE(f.historyRows(), 200);

        // Each filter of the dialog, alone, lists what the journal holds for it.
        auto opened = journal::Journal::Open(path, nullptr);
        auto& kept = *(*opened);
        const auto setFilter = [&](const std::function<void(QDialog&)>& fill) {
            QTimer::singleShot(0, [&fill] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr || dialog->objectName() != QStringLiteral("historyFilter")) return;
                fill(*dialog);
                dialog->accept();
            });
            f.button(control::kHistoryFilter)->click();
        };
        const auto edit = [](QDialog& d, const char* name, const QString& text) {
            d.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
        };
        const auto combo = [](QDialog& d, const char* name, int index) {
            d.findChild<QComboBox*>(QString::fromLatin1(name))->setCurrentIndex(index);
        };
        const auto clear = [&](QDialog& d) {
            combo(d, "result", 0);
            combo(d, "family", 0);
            for (const char* name : {"code", "operation", "pid", "installation"}) edit(d, name, {});
            d.findChild<QCheckBox*>(QStringLiteral("fromOn"))->setChecked(false);
            d.findChild<QCheckBox*>(QStringLiteral("toOn"))->setChecked(false);
        };
        journal::Filter failure, code, family, operation, pid, installation, hour;
        failure.result = ExchangeResult::kFailure;
        code.code = -12;
        family.family = FamilyNumber(2);
        operation.operation = Gbk("A-查件");
        pid.pid = "P7";
        installation.installation = "10.1.0.7:8080";
        hour.fromMs = now - 120 * 60'000;
        hour.toMs = now - 60 * 60'000;
        const struct {
            const char* name;
            std::function<void(QDialog&)> fill;
            journal::Filter filter;
        } filters[] = {
            {"result", [&](QDialog& d) { combo(d, "result", 2); }, failure},
            {"code", [&](QDialog& d) { edit(d, "code", QStringLiteral("-12")); }, code},
            {"family", [&](QDialog& d) { combo(d, "family", 3); }, family},
            {"operation", [&](QDialog& d) { edit(d, "operation", QStringLiteral("A-查件")); }, operation},
            {"pid", [&](QDialog& d) { edit(d, "pid", QStringLiteral("P7")); }, pid},
            {"installation", [&](QDialog& d) { edit(d, "installation", QStringLiteral("10.1.0.7:8080")); }, installation},
            {"date range", [&](QDialog& d) {
                 d.findChild<QCheckBox*>(QStringLiteral("fromOn"))->setChecked(true);
                 d.findChild<QDateTimeEdit*>(QStringLiteral("from"))->setDateTime(QDateTime::fromMSecsSinceEpoch(*hour.fromMs));
                 d.findChild<QCheckBox*>(QStringLiteral("toOn"))->setChecked(true);
                 d.findChild<QDateTimeEdit*>(QStringLiteral("to"))->setDateTime(QDateTime::fromMSecsSinceEpoch(*hour.toMs));
             }, hour},
        };
        for (const auto& c : filters) {
            setFilter([&](QDialog& d) { clear(d); c.fill(d); });
            const int expected = static_cast<int>(std::min<std::int64_t>(kept.Count(c.filter), 200));
            QVERIFY2(expected > 0 && expected < 200, c.name);
            QTRY_COMPARE_WITH_TIMEOUT(f.historyRows(), expected, 5000);
            QCOMPARE(f.button(control::kHistoryFilter)->text(), QStringLiteral("筛选*"));
        }
        setFilter(clear);
        QTRY_COMPARE(f.historyRows(), 200);
        QCOMPARE(f.button(control::kHistoryFilter)->text(), QStringLiteral("筛选..."));

        // Three chosen entries, exported through the list's menu, to a file
        // offered by name and kind; a name given without an extension gets it.
        QString offered;
        const auto exportAs = [&](int action, const QString& file) {
            f.dialog->setFileChooser([file, &offered](bool save, const QString&, const QString& start) {
                offered = start;
                return save ? file : QString();
            });
            f.historyList()->selectionModel()->select(QItemSelection(f.historyList()->model()->index(0, 0),
                                                                     f.historyList()->model()->index(2, 0)),
                                                      QItemSelectionModel::ClearAndSelect);
            QTimer::singleShot(0, [action] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr) return;
                menu->setActiveAction(menu->actions()[action]);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            emit f.historyList()->customContextMenuRequested(QPoint(5, 5));
            auto* status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine));
            QTRY_VERIFY2(status->toolTip().startsWith(QStringLiteral("已导出 3 个交换 (exported): ")), qPrintable(status->toolTip()));
            status->setToolTip({});
        };
        exportAs(2, f.directory.filePath(QStringLiteral("again")));  // after "载入表单" and a separator
        const QString setFile = f.directory.filePath(QStringLiteral("again.toml"));
        QVERIFY2(QFileInfo(offered).fileName().startsWith(QStringLiteral("TestOrvek-")) && offered.endsWith(QStringLiteral(".toml")),
                 qPrintable(offered));
        auto set = sets::LoadRequestSet(Utf8Path(setFile.toStdString()));
        QVERIFY(set.ok());
        QCOMPARE((*set).requests.size(), std::size_t{3});
        QCOMPARE((*set).requests.front().expect.codes, std::vector<std::int32_t>{-3});  // the oldest first
        const QString harFile = f.directory.filePath(QStringLiteral("three.har"));
        exportAs(3, harFile);
        QVERIFY2(offered.endsWith(QStringLiteral(".har")) && QFileInfo(offered).absolutePath() == f.directory.path(), qPrintable(offered));
        QFile har(harFile);
        QVERIFY(har.open(QIODevice::ReadOnly));
        const QJsonDocument document = QJsonDocument::fromJson(har.readAll());
        QCOMPARE(document["log"]["version"].toString(), QStringLiteral("1.2"));
        QCOMPARE(document["log"]["entries"].toArray().size(), 3);

        // Across a restart, and a new exchange on top at once.
        f.Open();
        QTRY_COMPARE(f.historyRows(), 200);
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
        PointAt(f, server.port());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        f.dialog->OnSendData();
        QVERIFY(finished.wait(10000));
        server.Join();
        QCOMPARE(f.historyRows(), 201);
        QVERIFY2(f.historyRow(0).contains(QStringLiteral(" ms  1 成功  ")), qPrintable(f.historyRow(0)));
        QTRY_COMPARE(kept.Count({}), std::int64_t{451});
    }

    void aRequestSetRunsIntoTheLogAndHistoryLeavingTheFormAlone() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()}, 3);
        PointAt(f, server.port());
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        const QString setFile = f.directory.filePath(QStringLiteral("day.toml"));
        QFile file(setFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[[request]]\nname = \"取件\"\nop = \"0\"\nexpect = 1\n"
                   "[[request]]\nname = \"mine\"\npayload = \"<OP>A</OP><PID>{{PID}}</PID>\"\n"
                   "[[request]]\nname = \"wants -3\"\nexpect = -3\n");
        file.close();
        const QString payloadBefore = f.text(control::kPayloadEdit)->toPlainText();
        f.dialog->setFileChooser([&](bool save, const QString&, const QString&) { return save ? QString() : setFile; });
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::setRunFinished);

        f.dialog->OnRunSet();
        QVERIFY(f.dialog->setRunning());
        QVERIFY(!f.button(control::kSendData)->isEnabled());
        QVERIFY(!f.button(control::kRunSet)->isEnabled());
        QVERIFY(f.button(control::kStop)->isEnabled());
        QVERIFY(finished.wait(10000));
        server.Join();

        QVERIFY(!f.dialog->setRunning());
        QVERIFY(f.button(control::kSendData)->isEnabled());
        QVERIFY(!f.button(control::kStop)->isEnabled());
        const QString log = f.log();
        QVERIFY2(log.contains(QStringLiteral("\r\n-> 未通过(FAILED): expected -3, got 1\r\n")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("  通过(ok)\r\n")));
        QVERIFY(log.contains(QStringLiteral("文件(file)           请求(request)                期望(expect)")));
        QVERIFY(log.contains(QStringLiteral("\r\nday.toml             取件                         1                 1 ")));
        // The report's place closes the log and stays on the status line.
        QVERIFY(f.reports.size() == 1);
        const QString report = QDir::toNativeSeparators(f.reports.front());
        QVERIFY2(log.endsWith(QStringLiteral("\r\n共 3 个请求: 2 个符合预期, 1 个不符合 (3 requests: 2 as expected, 1 not)"
                                             "\r\n报告 (report): ") + report),
                 qPrintable(log.right(200)));
        auto* status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine));
        QCOMPARE(status->toolTip(), QStringLiteral("共 3 个请求: 2 个符合预期, 1 个不符合 (3 requests: 2 as expected, 1 not)"
                                                   "  报告 (report): ") + report);
        QCOMPARE(f.tones, kRising);  // not every expectation held

        // Each exchange in the history, with exactly the bytes that went out.
        const auto entries = f.dialog->history();
        QCOMPARE(entries.size(), std::size_t{3});
        QCOMPARE(entries[2].request + entries[1].request + entries[0].request, server.received());
        QVERIFY(entries[1].request.find("%3cPID%3eP01%3c%2fPID%3e") != std::string::npos);
        QCOMPARE(QString::fromStdString(Utf8(entries[0].operation)), QStringLiteral("wants -3"));
        QVERIFY2(QString::fromStdString(Utf8(entries[2].log)).startsWith(QStringLiteral("== day.toml #1 取件\r\n连接=>>>")), Utf8(entries[2].log.bytes().substr(0, 80)).c_str());
        // The form is as the tester left it.
        QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(), payloadBefore);
        QCOMPARE(f.edit(control::kPidEdit)->text(), QStringLiteral("P01"));
        QCOMPARE(ToInt(f.dialog->form().action), 0);
        // And its report, opened once.
        QVERIFY(OnlyReport(f).contains(QStringLiteral("3 requests: 2 as expected, 1 not")));
    }

    // A set with a baseline beside it (NAME.baseline.toml) is compared with
    // it: the differences in the log, their count in the status line, and
    // the comparison's page opened.
    void aSetRunIsComparedWithItsBaseline() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1\r\n" + Gbk("杭州")), Close()}, 2);
        PointAt(f, server.port());
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        const QString setFile = f.directory.filePath(QStringLiteral("day.toml"));
        QFile file(setFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[[request]]\nname = \"stations\"\nop = \"E\"\n[[request]]\nname = \"again\"\nop = \"E\"\n");
        file.close();
        sets::Baseline kept;
        kept.answers = {{"stations", FamilyNumber(0), "answered", "HTTP/1.0 200 OK\r\n\r\n1\r\n" + Gbk("杭州"), 1},
                        {"again", FamilyNumber(0), "answered", "HTTP/1.0 200 OK\r\n\r\n1\r\n" + Gbk("苏州"), 1}};
        std::ofstream(f.directory.filePath(QStringLiteral("day.baseline.toml")).toStdString(), std::ios::binary)
            << sets::BaselineText(kept);
        f.dialog->setFileChooser([&](bool save, const QString&, const QString&) { return save ? QString() : setFile; });
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::setRunFinished);
        f.dialog->OnRunSet();
        QVERIFY(finished.wait(10000));
        server.Join();
        const QString log = f.log();
        QVERIFY2(log.contains(QStringLiteral("与基线比较 (compared with baseline day.baseline.toml):")), qPrintable(log.right(600)));
        QVERIFY2(log.contains(QStringLiteral("\r\n    line 2: '苏州' → '杭州'\r\n")), qPrintable(log.right(600)));
        auto* status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine));
        QVERIFY2(status->toolTip().contains(QStringLiteral(", baseline: 1 different  ")), qPrintable(status->toolTip()));
        QVERIFY(OnlyReport(f).contains(QStringLiteral("2 requests: 1 the same, 1 different")));
    }

    // Where no browser opens the report (a locked-down desktop, Wine without
    // one), the status line says so and keeps its place as a link that tries
    // again.
    void aReportNoBrowserOpenedIsSaid() {
        DialogFixture f;
        f.opensReports = false;
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
        PointAt(f, server.port());
        const QString setFile = f.directory.filePath(QStringLiteral("one.toml"));
        QFile file(setFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[[request]]\nname = \"stations\"\nop = \"E\"\n");
        file.close();
        f.dialog->setFileChooser([&](bool save, const QString&, const QString&) { return save ? QString() : setFile; });
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::setRunFinished);
        f.dialog->OnRunSet();
        QVERIFY(finished.wait(10000));
        server.Join();
        QCOMPARE(f.reports.size(), 1);
        const QString report = QDir::toNativeSeparators(f.reports.front());
        auto* status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine));
        QVERIFY2(status->toolTip().endsWith(QStringLiteral("  浏览器没有打开报告 (no browser opened the report): ") + report),
                 qPrintable(status->toolTip()));
        QVERIFY(status->text().contains(QStringLiteral("<a href=")));
        emit status->linkActivated(QStringLiteral("report"));
        QCOMPARE(f.reports.size(), 2);
        QCOMPARE(f.reports.back(), f.reports.front());
        QVERIFY(QFile::exists(f.reports.front()));
    }

    // Files no set reader should hang or fall over on, read off the window's
    // thread: each is refused by name, nothing is sent, the window goes on.
    void aHostileSetFileIsRefusedAndTheWindowGoesOn() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()});
        PointAt(f, server.port());
        std::vector<std::filesystem::path> files;
        for (const auto& hostile : MakeHostileFiles(f.directory.path().toStdString())) files.push_back(hostile.path);
        // A dotted key of 250,000 parts: it once ended the reader's recursion in a crash.
        const std::filesystem::path dotted = f.directory.filePath(QStringLiteral("dotted.toml")).toStdString();
        {
            std::ofstream out(dotted, std::ios::binary);
            for (int i = 0; i < 250000; ++i) out << "a.";
            out << "a = 1\n";
        }
        files.push_back(dotted);
        QString chosen;
        f.dialog->setFileChooser([&](bool, const QString&, const QString&) { return chosen; });
        for (const auto& file : files) {
            chosen = QString::fromStdString(PathUtf8(file));
            f.messages.shown.clear();
            f.dialog->OnRunSet();
            QTRY_VERIFY_WITH_TIMEOUT(!f.dialog->setRunning(), 60000);  // ten megabytes under the sanitizers are slow
            QCOMPARE(f.messages.shown.size(), std::size_t{1});
            QVERIFY2(f.messages.shown[0].text.contains(QString::fromStdString(PathUtf8(file.filename()))),
                     qPrintable(f.messages.shown[0].text));
            QVERIFY(f.button(control::kSendData)->isEnabled());
        }
        QCOMPARE(server.accepted(), 0);
    }

    void stopEndsASetRunAndAMalformedSetSendsNothing() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Pause(4000), Close()}, 3);
        PointAt(f, server.port());
        const QString bad = f.directory.filePath(QStringLiteral("bad.toml"));
        const QString good = f.directory.filePath(QStringLiteral("slow.toml"));
        QFile badFile(bad), goodFile(good);
        QVERIFY(badFile.open(QIODevice::WriteOnly) && goodFile.open(QIODevice::WriteOnly));
        badFile.write("[[request]]\nexpect = \"maybe\"\n");
        goodFile.write("[[request]]\n[[request]]\n[[request]]\n");
        badFile.close();
        goodFile.close();
        QString chosen = bad;
        f.dialog->setFileChooser([&](bool, const QString&, const QString&) { return chosen; });

        // The file is read off the window's thread: the window has not waited
        // for it, and Stop drops the read with nothing sent.
        f.dialog->OnRunSet();
        QVERIFY(f.dialog->setRunning());
        QVERIFY(f.button(control::kStop)->isEnabled());
        f.dialog->OnStop();  // before any event is handled: the read has not been taken yet
        QVERIFY(!f.dialog->setRunning());
        QVERIFY(f.button(control::kRunSet)->isEnabled());
        QTest::qWait(200);  // the read's end, were it still to come
        QVERIFY(f.messages.shown.empty());
        QVERIFY(!f.dialog->setRunning());

        // Read to its end, the mistake is shown by its place.
        f.dialog->OnRunSet();
        QTRY_VERIFY(!f.dialog->setRunning());
        QVERIFY(f.button(control::kRunSet)->isEnabled());
        QCOMPARE(f.messages.shown.size(), std::size_t{1});
        QVERIFY2(f.messages.shown[0].text.endsWith(QStringLiteral("bad.toml:2:10: expect is a code, a list of codes, "
                                                                  "\"success\" or \"failure\"")),
                 qPrintable(f.messages.shown[0].text));

        chosen = good;
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::setRunFinished);
        f.dialog->OnRunSet();
        QTRY_VERIFY(f.log().endsWith(QStringLiteral("接收=<<< 服务器响应头:")));
        QVERIFY(StatusOf(f).startsWith(QStringLiteral("请求集 1/3: request at line 1")));
        QTest::mouseClick(f.button(control::kStop), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!f.dialog->setRunning());
        QVERIFY(f.button(control::kSendData)->isEnabled());
        QVERIFY2(f.log().endsWith(QStringLiteral("\r\n共 0 个请求: 0 个符合预期, 0 个不符合 (0 requests: 0 as expected, 0 not)\r\n"
                                                 "已停止 (stopped) at #1 request at line 1 "
                                                 "(服务器可能已处理: the server may have applied it); 2 not sent")),
                 qPrintable(f.log().right(300)));
        QCOMPARE(f.tones, kRising);
        // Nothing more of the run comes, and only the first request was sent.
        const QString stopped = f.log();
        QTest::qWait(300);
        QCOMPARE(f.log(), stopped);
        QCOMPARE(server.accepted(), 1);
        // The stopped request is in the history as a stopped exchange is, with its bytes.
        const auto entries = f.dialog->history();
        QCOMPARE(entries.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(Utf8(entries[0].outcome)).startsWith(QStringLiteral("已停止(Stop)")));
        QCOMPARE(entries[0].request, server.received());
        QVERIFY(entries[0].totalMs > 0);  // its real time, not 0 ms
    }

    void aSetRunsAgainstTheFormsServerWhenItNamesNoneOrTheUserSaysSo() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n1"), Close()}, 2);
        RefusedPort refused;
        PointAt(f, server.port());
        const QString plain = f.directory.filePath(QStringLiteral("plain.toml"));
        const QString aimed = f.directory.filePath(QStringLiteral("aimed.toml"));
        for (const auto& [name, text] : {std::pair{plain, QByteArray("[[request]]\n")},
                                         std::pair{aimed, "[defaults]\nport = " + QByteArray::number(refused.port()) +
                                                              "\n[[request]]\n"}}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QString chosen;
        f.dialog->setFileChooser([&](bool, const QString&, const QString&) { return chosen; });
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::setRunFinished);
        const auto run = [&](const QString& set) {
            chosen = set;
            f.messages.shown.clear();
            f.dialog->OnRunSet();
            return finished.wait(10000);
        };
        QVERIFY(run(plain));  // names none: the form's server, without a question
        QVERIFY(f.messages.shown.empty());
        QCOMPARE(server.accepted(), 1);
        QVERIFY(f.log().contains(QStringLiteral("1 requests: 1 as expected, 0 not")));

        SetQuestionAnswer(true);  // names its own port: asked, and the form's wins
        QVERIFY(run(aimed));
        QCOMPARE(f.messages.shown.size(), std::size_t{1});
        QCOMPARE(f.messages.shown[0].icon, MessageIcon::kQuestion);
        QVERIFY(f.messages.shown[0].text.contains(QStringLiteral("port %1").arg(refused.port())));
        QCOMPARE(server.accepted(), 2);
        QVERIFY(f.log().contains(QStringLiteral("1 requests: 1 as expected, 0 not")));

        SetQuestionAnswer(false);  // the user keeps the set's own aim
        QVERIFY(run(aimed));
        QVERIFY(f.log().contains(QStringLiteral("-> 未通过(FAILED): no connection")));
        QCOMPARE(server.accepted(), 2);
        SetQuestionAnswer(true);
    }

    void aTimeOutIsNamedAndBytesBeforeAStopAreKept() {
        DialogFixture f;
        f.dialog->setExchangeLimits({2000, 300});
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        {
            ScriptedServer silent({ReadRequest(), Pause(1000), Close()});
            PointAt(f, silent.port());
            f.dialog->OnSendData();
            QVERIFY(finished.wait(10000));
            QVERIFY2(f.log().endsWith(QStringLiteral("失败响应头:\r\n\r\n超时 (time-out): 服务器 0.3 秒内没有回应")),
                     qPrintable(f.log().right(100)));
            QVERIFY2(StatusOf(f).startsWith(QStringLiteral("超时 (time-out): 服务器 0.3 秒内没有回应  连接 ")),
                     qPrintable(StatusOf(f)));
            QVERIFY2(StatusOf(f).contains(QStringLiteral("  无响应 3")) && !StatusOf(f).contains(QStringLiteral("首字节")),
                     qPrintable(StatusOf(f)));
        }
        // Stopped after a part of a status line: the bytes are shown, kept and saved.
        f.dialog->setExchangeLimits({2000, 30000});
        ScriptedServer partial({ReadRequest(), Send("HTTP/1.0 2"), Pause(4000), Close()});
        PointAt(f, partial.port());
        f.dialog->OnSendData();
        QTRY_VERIFY(f.log().endsWith(QStringLiteral("接收=<<< 服务器响应头:")));
        QTest::qWait(200);
        QTest::mouseClick(f.button(control::kStop), Qt::LeftButton);
        QVERIFY2(f.log().endsWith(QStringLiteral("已停止(Stop)，停在: 接收=<<< 服务器响应头:\r\n已收到 10 字节 (received):\r\nHTTP/1.0 2")),
                 qPrintable(f.log().right(100)));
        QCOMPARE(f.dialog->history().front().response, std::string("HTTP/1.0 2"));
        QVERIFY2(!StatusOf(f).contains(QStringLiteral("首字节")) && !StatusOf(f).contains(QStringLiteral("无响应")),
                 qPrintable(StatusOf(f)));
    }

    void payloadFilesOpenInEitherEncodingAndSaveAsGbk() {
        DialogFixture f;
        const QString utf8File = f.directory.filePath(QStringLiteral("case.xml"));
        {
            QFile file(utf8File);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("\xEF\xBB\xBF<M>") + QStringLiteral("中文").toUtf8() + "</M>\n");
        }
        QString answer = utf8File;
        f.dialog->setFileChooser([&](bool, const QString&, const QString&) { return answer; });
        f.dialog->OnOpenPayload();
        QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(), QStringLiteral("<M>中文</M>\n"));
        QVERIFY(StatusOf(f).endsWith(QStringLiteral("(UTF-8)")));

        answer = f.directory.filePath(QStringLiteral("saved.xml"));
        f.dialog->OnSavePayload();
        QFile saved(answer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("<M>\xD6\xD0\xCE\xC4</M>\r\n"));
        QCOMPARE(QString::fromStdString(LoadWindowState(WindowStatePath(f.directory.path().toStdString())).payloadFolder),
                 f.directory.path());
        // The settings record is not touched by any of it.
        QVERIFY(!QFile::exists(QString::fromStdString(f.settingsPath())));

        answer.clear();  // a cancel changes nothing
        f.dialog->OnOpenPayload();
        QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(), QStringLiteral("<M>中文</M>\n"));

        // Each file gets a truthful note; a long path is cut in its middle.
        const QString folder = f.directory.filePath(QString(150, QLatin1Char('d')));
        QVERIFY(QDir().mkpath(folder));
        const struct {
            QString name;
            QByteArray bytes;
            QString note;
        } notes[] = {
            {QStringLiteral("empty.xml"), QByteArray(), QStringLiteral("(GBK) 空文件 (empty)")},
            {QStringLiteral("half.xml"), QByteArray("<A>\xD6\xD0\xD6"), QStringLiteral("(GBK) 末尾有半个汉字 (ends in half a character)")},
        };
        for (const auto& note : notes) {
            answer = folder + QLatin1Char('/') + note.name;
            QFile file(answer);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(note.bytes);
            file.close();
            f.dialog->OnOpenPayload();
            QVERIFY2(StatusOf(f).endsWith(note.name + QLatin1Char(' ') + note.note), qPrintable(StatusOf(f)));
            QVERIFY(StatusOf(f).contains(QChar(0x2026)));  // the folder's middle left out
        }
    }

    void aPayloadFileSignsAsTheCommandLineSignsItAndNoFileIsRefused() {
        DialogFixture f;
        const QString lf = f.directory.filePath(QStringLiteral("lf.xml"));
        {
            QFile file(lf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<OP>0</OP>\n<PID>P7</PID>\n");
        }
        QString answer = lf;
        f.dialog->setFileChooser([&](bool, const QString&, const QString&) { return answer; });
        f.dialog->OnOpenPayload();
        f.edit(control::kKeyEdit)->setText(QStringLiteral("kk"));
        QTest::mouseClick(f.radio(control::kApiRaw), Qt::LeftButton);
        f.dialog->OnTreatData();
        const auto request = AssembleRequest(GbkText("kk"), GbkText("<OP>0</OP>\r\n<PID>P7</PID>"), CharsetNumber(0), ApiNumber(2), FamilyNumber(0), GbkText(""));
        QCOMPARE(f.edit(control::kMd5Edit)->text(), QString::fromStdString(request->signature));

        // A directory, a FIFO, an endless device, ten megabytes: each is
        // named in a warning, and the payload stays as it was.
        const QString before = f.text(control::kPayloadEdit)->toPlainText();
        for (const auto& hostile : MakeHostileFiles(f.directory.path().toStdString())) {
            f.messages.shown.clear();
            answer = QString::fromStdString(PathUtf8(hostile.path));
            f.dialog->OnOpenPayload();
            QCOMPARE(f.messages.shown.size(), std::size_t{1});
            QVERIFY2(f.messages.shown[0].text.startsWith(answer + QString::fromStdString(hostile.message)),
                     qPrintable(f.messages.shown[0].text));
            QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(), before);
        }
    }

    void ctrlZBringsBackAnEditedPayloadASampleReplaced() {
        DialogFixture f;
        auto* payload = f.text(control::kPayloadEdit);
        payload->setFocus();
        QTest::keyClick(payload, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(payload, QStringLiteral("<MY/>"));
        const QString edited = payload->toPlainText();
        f.dialog->OnExample();  // the sample again, over the edit
        QVERIFY(!payload->toPlainText().contains(QStringLiteral("<MY/>")));
        payload->setFocus();
        QTest::keyClick(payload, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(payload->toPlainText(), edited);
    }

    void shortcutsSendTreatAndShowTheCodes() {
        DialogFixture f;
        DrivenExchange exchange(*f.dialog);
        QLineEdit* host = f.edit(control::kHostEdit);
        host->setFocus();
        QTest::keyClick(host, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(f.log().startsWith(QStringLiteral("[POST Data]:")));
        QTest::keyClick(host, Qt::Key_F1);
        QVERIFY(f.log().startsWith(QStringLiteral("失败返回码含义:")));
        QTest::keyClick(host, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(exchange.started());
        QCOMPARE(QApplication::focusWidget(), host);  // Ctrl+Enter does not move on as Enter does
    }
};

QTEST_MAIN(TesterDayTest)
#include "tester_day_test.moc"
