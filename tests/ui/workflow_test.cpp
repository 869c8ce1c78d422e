// The test workflow from the window: samples, Treat Data, Send Data with the
// live progress log, the verdict, the return-code list and the tones.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "result_text.h"
#include "request/assembly.h"
#include "request/catalogue.h"
#include "transport/exchange.h"
#include "ui/control_ids.h"
#include "scripted_server.h"
#include "orvek-sim/sim_server.h"
#include "ui_support.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

// These are the tone sequences the fixture is expected to record. Every answered exchange ends
// with kFalling, failed codes included, and every exchange that breaks off before a verdict ends
// with kRising; the first member of each pair falls from 800 to 400 or rises from 400 to 800.
const std::vector<std::pair<int, int>> kFalling = {{800, 400}, {400, 300}};
const std::vector<std::pair<int, int>> kRising = {{400, 400}, {800, 300}};

// Only the two edits are filled here. The dialog reads them when Send Data runs, so this call must
// come before OnSendData to aim the exchange.
void PointAt(DialogFixture& f, const QString& host, std::uint16_t port) {
    f.edit(control::kHostEdit)->setText(host);
    f.edit(control::kPortEdit)->setText(QString::number(port));
}

// Sends and waits (bounded) for the final stage to be handled.
bool SendAndWait(DialogFixture& f, int timeoutMs = 10000) {
    // The spy is attached before the send so exchangeFinished is watched from the start. wait()
    // spins the event loop, which lets the worker's stages be handled, and it returns false on
    // timeout.
    QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
    f.dialog->OnSendData();
    return finished.wait(timeoutMs);
}

// Wraps a body in a minimal HTTP/1.0 200 answer whose Content-Length is the byte count of the
// std::string, so "-2" gives Content-Length: 2, and a UTF-8 body is counted in bytes, not
// characters.
QString Reply(const std::string& body) {
    return QString::fromStdString("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                  body);
}

}  // namespace

// Each slot builds its own DialogFixture, so the dialog, the recorded tones and the shown messages
// start fresh in every test.
class WorkflowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every slot, so every fixture sees the same application name.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("TestOrvek")); }

    void completedExchangeLogsEveryStage() {
        DialogFixture f;
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n1";
        ScriptedServer server({ReadRequest(), Send(reply), Close()});
        PointAt(f, QStringLiteral("127.0.0.1"), server.port());
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        f.dialog->OnExample();
        QVERIFY(SendAndWait(f));
        server.Join();

        const FormState& form = f.dialog->form();
        // The server's received bytes must equal this rebuild byte for byte, so the charset, API
        // and family numbers of 0 and the host text have to match what the dialog itself uses when
        // no radio has been clicked.
        const auto request = AssembleRequest(form.key, form.payload, CharsetNumber(0), ApiNumber(0), FamilyNumber(0), GbkText("127.0.0.1"));
        QVERIFY(request.has_value());
        QCOMPARE(server.received(), request->header + request->body);
        QCOMPARE(f.edit(control::kMd5Edit)->text(), QString::fromStdString(request->signature));

        // Each stage of the log opens with "\r\n" and a heading, and every stage after the connect
        // line ends with "\r\n ". The logged response header stops one byte short of the blank
        // line's final LF, hence the lone "\r" before the stage's own "\r\n".
        const std::string expected = "\r\n连接=>>>127.0.0.1:" + std::to_string(server.port()) + "..." +
                                     "\r\n发送=>>>请求头:\r\n" + request->header + "\r\n " +
                                     "\r\n发送=>>>POST数据:\r\n" + request->body + "\r\n " +
                                     "\r\n接收=<<< 服务器响应头:" +
                                     "\r\nHTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r" + "\r\n " +
                                     "\r\n接收=<<< 服务器响应实体:" + "\r\n1\r\n \r\n数据提交成功！";
        QCOMPARE(Utf8(f.dialog->logText()), expected);
        // Success plays the same falling pair as any other answered exchange.
        QCOMPARE(f.tones, kFalling);
        QVERIFY(f.button(control::kSendData)->isEnabled());
        QVERIFY(f.messages.shown.empty());
    }

    // Uses the simulator instead of a script, so the sample built for the standard API must really
    // pass the simulator's checks before the wrong-key case is tried.
    void samplesAgainstTheSimulator() {
        sim::SimServer simulator({}, sim::ServerOptions{"127.0.0.1", 0, 0, 2}, {});
        std::string error;
        QVERIFY2(Succeeded(simulator.Start(), error), error.c_str());
        DialogFixture f;
        PointAt(f, QStringLiteral("127.0.0.1"), simulator.port());
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        QTest::mouseClick(f.radio(control::kApiStandard), Qt::LeftButton);
        f.dialog->OnExample();
        QVERIFY(SendAndWait(f));
        QVERIFY2(f.log().endsWith(QStringLiteral("\r\n1\r\n \r\n数据提交成功！")), qPrintable(f.log()));

        // A wrong key is the platform's -7, explained in the log.
        f.edit(control::kKeyEdit)->setText(QStringLiteral("wrong"));
        // The second send reuses the sample, and only the key has changed since the first send.
        QVERIFY(SendAndWait(f));
        QVERIFY(f.log().endsWith(QStringLiteral("数据提交失败，原因:\r\nMD5签名校验失败，请注意密钥的统一！")));
    }

    // The family column indexes the three action radios in the order of the radios array in the
    // test. The code -2 is explained differently for each family, while 0 and an empty body both
    // end in the unknown-error text.
    void verdictsOfCompletedExchanges_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("ending");
        const QString failed = QStringLiteral("\r\n数据提交失败，原因:\r\n");
        QTest::newRow("0") << 0 << "0" << QString("0\r\n " + failed + "未知错误！");
        // The empty-body case is matched from the body heading on, so the empty line where the
        // body would stand is part of the expectation.
        QTest::newRow("empty") << 1 << "" << QString("接收=<<< 服务器响应实体:\r\n\r\n " + failed + "未知错误！");
        QTest::newRow("-2 general") << 0 << "-2"
                                    << QString("-2\r\n " + failed +
                                               "客户不存在，客户账号错误，并且系统中没有开设名称为“现金”的散客帐户，"
                                               "作为找不到客户时的替代");
        QTest::newRow("-2 scan") << 1 << "-2" << QString("-2\r\n " + failed + "业务/袋记录不存在或袋未封，不能操作");
        QTest::newRow("-2 bag") << 2 << "-2" << QString("-2\r\n " + failed + "记录不存在，不能操作");
        // Shows that leading spaces and text after the number do not stop the code being read, and
        // that 5, not only 1, is judged a success.
        QTest::newRow(" 5 ok") << 2 << " 5 ok" << QStringLiteral(" 5 ok\r\n \r\n数据提交成功！");
    }

    void verdictsOfCompletedExchanges() {
        QFETCH(int, family);
        QFETCH(QString, body);
        QFETCH(QString, ending);
        DialogFixture f;
        // The family value from the data table picks a radio by index, so it must stay within 0 to
        // 2.
        const int radios[] = {control::kActionGeneral, control::kActionScan, control::kActionBag};
        QTest::mouseClick(f.radio(radios[family]), Qt::LeftButton);
        ScriptedServer server({ReadRequest(), Send(Reply(body.toStdString()).toStdString()), Close()});
        PointAt(f, QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(SendAndWait(f));
        // Only the tail is compared; on a mismatch the last 200 characters are printed.
        QVERIFY2(f.log().endsWith(ending), qPrintable(f.log().right(200)));
        QCOMPARE(f.tones, kFalling);
    }

    // Three ways an exchange can stop short of a verdict: an HTTP error status after a full
    // conversation, a host name that cannot be resolved, and a port with no listener.
    void failedExchangesLogTheirStage_data() {
        QTest::addColumn<QString>("peer");  // what answers at the other end
        QTest::addColumn<QString>("log");   // %1: the port
        QTest::newRow("not found") << "404"
                                   << "接收=<<< 服务器响应头:\r\n失败响应头:\r\nHTTP/1.1 404 Not Found\r\n";
        // The .invalid top-level domain is reserved and never resolves, so the lookup failure does
        // not depend on the network.
        QTest::newRow("unknown host") << "unresolvable" << "\r\n域名解析失败。";
        QTest::newRow("refused") << "refused" << "\r\n连接=>>>127.0.0.1:%1...\r\n连接服务器失败!";
    }

    void failedExchangesLogTheirStage() {
        QFETCH(QString, peer);
        QFETCH(QString, log);
        DialogFixture f;
        // At most one of the two optionals is engaged in any row. Each lives to the end of the
        // test, so its port stays held while the send runs.
        std::optional<ScriptedServer> server;
        std::optional<RefusedPort> refused;
        if (peer == "404") {
            server.emplace(std::vector<ScriptStep>{ReadRequest(), Send("HTTP/1.1 404 Not Found\r\n\r\n"), Close()});
            PointAt(f, QStringLiteral("127.0.0.1"), server->port());
        } else if (peer == "refused") {
            refused.emplace();
            PointAt(f, QStringLiteral("127.0.0.1"), refused->port());
            // The refused port is only known at run time, so the %1 in the expected text is filled
            // in here.
            log = log.arg(refused->port());
        } else {
            PointAt(f, QStringLiteral("no-such-host.invalid"), 80);
        }
        QVERIFY(SendAndWait(f));
        // The whole log where it is short; the end of it after a conversation.
        if (server) {
            QVERIFY2(f.log().endsWith(log), qPrintable(f.log()));
        } else {
            QCOMPARE(f.log(), log);
        }
        // No verdict line appears after any failed stage.
        QVERIFY(!f.log().contains(QStringLiteral("数据提交")));
        QCOMPARE(f.tones, kRising);
        // A failed exchange re-enables the button just as a completed one does.
        QVERIFY(f.button(control::kSendData)->isEnabled());
    }

    void sendDataStaysDisabledUntilTheFinalStage() {
        DialogFixture f;
        // Pause(400) holds the answer back long enough to look at the dialog while the exchange is
        // still open.
        ScriptedServer server({ReadRequest(), Pause(400), Send(Reply("1").toStdString()), Close()});
        PointAt(f, QStringLiteral("127.0.0.1"), server.port());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        f.dialog->OnSendData();
        QVERIFY(!f.button(control::kSendData)->isEnabled());
        QVERIFY(f.dialog->exchangeRunning());
        // QTRY_VERIFY runs the event loop until the response-header heading is logged, which means
        // the exchange is in progress and stages are being handled.
        QTRY_VERIFY(f.log().contains(QStringLiteral("接收=<<< 服务器响应头:")));
        QVERIFY(!f.button(control::kSendData)->isEnabled());
        f.dialog->OnSendData();  // a second send while one runs starts nothing
        QVERIFY(finished.wait(10000));
        QVERIFY(f.button(control::kSendData)->isEnabled());
        // A single accepted connection proves that the second OnSendData opened nothing.
        QCOMPARE(server.accepted(), 1);
        // Only one verdict was logged, so the ignored click left no trace.
        QCOMPARE(f.log().count(QStringLiteral("数据提交成功！")), 1);
    }

    // The family is switched while the answer is still pending. The log is emptied at once, but
    // the worker keeps going, and its -3 is judged by the family selected when the verdict
    // arrives.
    void familySwitchedDuringAnExchange() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Pause(400), Send(Reply("-3").toStdString()), Close()});
        PointAt(f, QStringLiteral("127.0.0.1"), server.port());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        f.dialog->OnSendData();
        QTRY_VERIFY(f.log().contains(QStringLiteral("接收=<<< 服务器响应头:")));
        QTest::mouseClick(f.radio(control::kActionScan), Qt::LeftButton);
        QCOMPARE(f.log(), QString());  // emptied by the family change
        QVERIFY(finished.wait(10000));
        // Later stages land in the emptied log; -3 is explained by family 1.
        QVERIFY2(f.log().startsWith(QStringLiteral("\r\nHTTP/1.0 200 OK")), qPrintable(f.log()));
        QVERIFY(f.log().endsWith(QStringLiteral("数据提交失败，原因:\r\n该票业务记录已经送达，不能操作")));
    }

    // Treat Data in the middle of an exchange replaces the log with the POST preview, and the
    // exchange's remaining stages are appended after it.
    void treatDataDuringAnExchange() {
        DialogFixture f;
        ScriptedServer server({ReadRequest(), Pause(400), Send(Reply("1").toStdString()), Close()});
        PointAt(f, QStringLiteral("127.0.0.1"), server.port());
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        f.dialog->OnSendData();
        QTRY_VERIFY(f.log().contains(QStringLiteral("接收=<<< 服务器响应头:")));
        QTest::mouseClick(f.button(control::kTreatData), Qt::LeftButton);
        QVERIFY(f.log().startsWith(QStringLiteral("[POST Data]:\r\nMfcISAPICommand=RirTransnv&cdata=")));
        QVERIFY(finished.wait(10000));
        QVERIFY(f.log().startsWith(QStringLiteral("[POST Data]:\r\n")));
        QVERIFY(f.log().endsWith(QStringLiteral("\r\n1\r\n \r\n数据提交成功！")));
    }

    void closingWhileTheServerStallsNeitherCrashesNorHangs() {
        // The worker is blocked in a receive when the dialog goes away.
        {
            DialogFixture f;
            ScriptedServer server({ReadRequest(), Pause(600), Send(Reply("1").toStdString()), Close()});
            PointAt(f, QStringLiteral("127.0.0.1"), server.port());
            f.dialog->OnSendData();
            QTRY_VERIFY(f.log().contains(QStringLiteral("接收=<<< 服务器响应头:")));
            // The dialog must be gone within 300 ms even though the server withholds its answer
            // for 600 ms, so teardown does not wait for the blocked receive to end.
            const auto start = std::chrono::steady_clock::now();
            f.dialog->close();
            f.dialog.reset();
            QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300));
            server.Join();  // the server finishes its script; the worker's last stages go nowhere
        }
        // The worker is blocked handing over a stage nobody will handle.
        {
            DialogFixture f;
            ScriptedServer server({ReadRequest(), Send(Reply("1").toStdString()), Close()});
            PointAt(f, QStringLiteral("127.0.0.1"), server.port());
            f.dialog->OnSendData();  // no event loop runs: the first stage waits
            // The sleep leaves the worker time to connect and reach its first stage, which cannot
            // be handled because no event loop is running.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            f.dialog.reset();
            server.Join();
        }
        // After both dialogs are destroyed, the sleep and the event pass let anything still queued
        // for them be delivered inside this test.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QApplication::processEvents();
    }

    void workerThatCannotStartIsReported() {
        DialogFixture f;
        // A starter that always returns false sends OnSendData down its start-failure path without
        // any thread or network.
        f.dialog->setExchangeStarter([](auto, auto) { return false; });
        f.dialog->OnSendData();
        // Only the failure line is logged, the button comes back and no exchange counts as
        // running.
        QCOMPARE(f.log(), QStringLiteral("\r\n通信线程启动失败，未发送。"));
        QVERIFY(f.button(control::kSendData)->isEnabled());
        QVERIFY(!f.dialog->exchangeRunning());
    }

    // Validation runs in the order key, payload, host, port. Each check stops at the first
    // problem, shows one message and moves focus to that edit. Blank text counts as empty, and a
    // port of 0 is invalid.
    void validationMessagesAndFocus() {
        DialogFixture f;
        f.edit(control::kKeyEdit)->setText(QStringLiteral("  "));
        f.text(control::kPayloadEdit)->setPlainText(QStringLiteral(" \n "));
        f.edit(control::kHostEdit)->clear();
        f.edit(control::kPortEdit)->setText(QStringLiteral("0"));
        f.dialog->OnSendData();
        f.dialog->OnTreatData();
        // Send and Treat each complain once about the key, in different words, so nothing after
        // the key was checked.
        QCOMPARE(f.messages.texts(),
                 (QStringList{QStringLiteral("密钥(Key)不能为空！"), QStringLiteral("密钥不能为空！")}));
        QCOMPARE(QApplication::focusWidget(), f.dialog->control(control::kKeyEdit));
        QCOMPARE(f.edit(control::kKeyEdit)->text(), QStringLiteral("  "));  // the edit keeps what was typed

        f.messages.shown.clear();
        f.edit(control::kKeyEdit)->setText(QStringLiteral("k"));
        f.dialog->OnSendData();
        QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("数据(Xml Data)不能为空！")});
        QCOMPARE(QApplication::focusWidget(), f.dialog->control(control::kPayloadEdit));

        f.messages.shown.clear();
        f.text(control::kPayloadEdit)->setPlainText(QStringLiteral("<A/>"));
        f.dialog->OnSendData();
        QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("服务器(Host)不能为空！")});
        QCOMPARE(QApplication::focusWidget(), f.dialog->control(control::kHostEdit));

        // Treat Data tests neither host nor port.
        f.messages.shown.clear();
        f.dialog->OnTreatData();
        QVERIFY(f.messages.shown.empty());
        // The preview shows the payload percent-encoded, followed by an encoded MD5 element.
        QVERIFY(f.log().startsWith(QStringLiteral("[POST Data]:\r\nMfcISAPICommand=RirTransnv&cdata=%3cA%2f%3e%3cMD5%3e")));
        // 32 characters is the length of an MD5 digest written in hex.
        QCOMPARE(f.edit(control::kMd5Edit)->text().size(), 32);

        f.messages.shown.clear();
        f.edit(control::kHostEdit)->setText(QStringLiteral("h"));
        f.dialog->OnSendData();
        // The host "h" now passes, so the port of 0 set at the start is what fails.
        QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("端口(Port)无效！")});
        QCOMPARE(QApplication::focusWidget(), f.dialog->control(control::kPortEdit));
        QVERIFY(!f.dialog->exchangeRunning());
    }

    // Treat Data fills the log first. Pressing Return Codes twice with the bag family selected
    // must leave exactly one list, so each press replaces the log instead of adding to it.
    void returnCodeListReplacesTheLog() {
        DialogFixture f;
        f.dialog->OnTreatData();
        QTest::mouseClick(f.radio(control::kActionBag), Qt::LeftButton);
        QTest::mouseClick(f.button(control::kReturnCodes), Qt::LeftButton);
        QTest::mouseClick(f.button(control::kReturnCodes), Qt::LeftButton);
        QVERIFY(f.log().startsWith(QStringLiteral("失败返回码含义:\r\n-1 \t用户不存在")));
        QCOMPARE(f.log().count(QStringLiteral("失败返回码含义:")), 1);
        // Each entry is the code, a space, a tab and its text, ending with CR LF.
        QVERIFY(f.log().contains(QStringLiteral("-304 \t袋记录已经封配\r\n-101 \t")));
    }

    void samplesFollowTheListAndTheFamily() {
        DialogFixture f;
        // A fixed clock makes the DATE line predictable, so the whole sample can be compared.
        f.dialog->setClock([] { return LocalTime{2013, 5, 7, 14, 3, 9}; });
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        f.edit(control::kCidEdit)->setText(QStringLiteral("C02"));
        QComboBox* ops = f.combo(control::kOpList);

        ops->setCurrentIndex(3);
        // setCurrentIndex does not emit activated, which Qt raises only for user choices, so the
        // signal is emitted by hand to run the dialog's handler.
        emit ops->activated(3);
        QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(),
                 QStringLiteral("<OP>3</OP>\n<DATE>2013.05.07 14:03:09</DATE>\n<PID>P01</PID>\n<CID>C02</CID>\n"
                                "<NUM>TS1234567890CN</NUM>\n<SIGN>草签</SIGN>"));
        // The editor shows LF line ends while the form's payload holds CR LF. "<OP>3</OP>" is 10
        // bytes long, so the CR LF starts at offset 10.
        QCOMPARE(f.dialog->form().payload.bytes().find("\r\n<DATE>"), std::size_t{10});  // CR LF inside the form

        ops->setCurrentIndex(18);  // the start list's empty entry
        emit ops->activated(18);
        QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(),
                 QStringLiteral("<OP>I</OP>\n<DATE>2013.05.07 14:03:09</DATE>\n<PID>P01</PID>\n<CID>C02</CID>"));

        // Switching to scan replaces the list with 7 entries, resets the choice to 0, sets the URL
        // and builds a new sample.
        QTest::mouseClick(f.radio(control::kActionScan), Qt::LeftButton);
        QCOMPARE(ops->count(), 7);
        QCOMPARE(ops->currentIndex(), 0);
        QCOMPARE(f.edit(control::kUrlEdit)->text(), QStringLiteral("/cgi-bin/Orvek.dll"));
        QVERIFY(f.text(control::kPayloadEdit)->toPlainText().startsWith(QStringLiteral("<KIND>0</KIND>")));

        QTest::mouseClick(f.radio(control::kActionGeneral), Qt::LeftButton);
        // Returning to general brings back the 21-entry list.
        QCOMPARE(ops->count(), 21);
        QCOMPARE(ops->itemText(17), QStringLiteral("H-..."));
        QCOMPARE(ops->itemText(20), QStringLiteral("K-查有关客户"));

        // The family already chosen: nothing changes, not even the sample.
        f.dialog->OnTreatData();
        // The log is captured after Treat Data, so the repeated click can be shown to leave it
        // alone.
        const std::string log = f.dialog->logText();
        f.text(control::kPayloadEdit)->setPlainText(QStringLiteral("<edited/>"));
        QTest::mouseClick(f.radio(control::kActionGeneral), Qt::LeftButton);
        QCOMPARE(f.text(control::kPayloadEdit)->toPlainText(), QStringLiteral("<edited/>"));
        QCOMPARE(f.dialog->logText(), log);

        // A failed read keeps the old family: the click counts as no change.
        f.edit(control::kPortEdit)->setText(QStringLiteral("x"));
        // The port "x" makes reading the form fail, so the bag click is refused: the action stays
        // 0 and the list keeps 21 entries.
        QTest::mouseClick(f.radio(control::kActionBag), Qt::LeftButton);
        QCOMPARE(ToInt(f.dialog->form().action), 0);
        QCOMPARE(ops->count(), 21);
    }

    void toneSamplesAreASineOfTheGivenPitch() {
        // Samples number rate × ms / 1000, so 400 ms at 44100 Hz gives 17640. A sine crosses zero
        // twice per cycle, so 400 Hz over 400 ms should cross 2 × 400 × 400 / 1000 = 320 times,
        // within 2.
        for (const auto& [hz, ms] : {std::pair{400, 400}, std::pair{800, 300}}) {
            const std::vector<std::int16_t> samples = ToneSamples(hz, ms, 44100);
            QCOMPARE(samples.size(), std::size_t(44100) * ms / 1000);
            int crossings = 0;
            // A crossing is counted where neighbouring samples differ in sign, with zero treated
            // as non-negative.
            for (std::size_t i = 1; i < samples.size(); ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
            const int expected = 2 * hz * ms / 1000;
            QVERIFY2(std::abs(crossings - expected) <= 2, qPrintable(QString::number(crossings)));
            QCOMPARE(samples.front(), std::int16_t(0));  // faded in and out: no click
            QVERIFY(std::abs(samples.back()) < 200);
            // A peak above 10000 shows the tone is loud between its faded ends.
            QVERIFY(*std::max_element(samples.begin(), samples.end()) > 10000);
        }
    }

    void audioPlayerIsSilentAndQuickWithoutAnOutput() {
        // Only runs where no audio output exists. Play must then return within 300 ms instead of
        // blocking for the tone's 400 ms.
        if (!QMediaDevices::defaultAudioOutput().isNull()) QSKIP("this machine has an audio output");
        AudioTonePlayer player;
        const auto start = std::chrono::steady_clock::now();
        player.Play(400, 400);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300));
    }

    void sampleCarriesTheDateOfTheMoment() {
        DialogFixture f;
        // Without setClock the sample uses the current local time. Only the date is compared, so
        // the moments between reading the time and building the sample do not matter.
        const LocalTime now = CurrentLocalTime();
        f.dialog->OnExample();
        char date[32];
        // The date is zero-padded with dots between its parts, as in "2013.05.07".
        std::snprintf(date, sizeof date, "<DATE>%04d.%02d.%02d", now.year, now.month, now.day);
        QVERIFY(f.text(control::kPayloadEdit)->toPlainText().contains(QString::fromLatin1(date)));
    }
};

// Supplies main with a QApplication and runs every private slot in order; the moc include provides
// the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(WorkflowTest)
#include "workflow_test.moc"
