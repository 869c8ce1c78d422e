// The main window: start state, form exchange, keyboard, colours, settings,
// Close and the About box.
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <fstream>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "request/catalogue.h"
#include "settings/settings.h"
#include "ui/control_ids.h"
#include "ui/translations.h"
#include "ui_support.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

// Types `text` one character at a time, as a keyboard (or an input method
// committing single characters) would.
void Type(QWidget* widget, const QString& text) {
    // Each character goes as its own key event carrying text and no key code, so input limits see
    // one insertion at a time, unlike setText.
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Gives the payload as the edit shows it: the GBK sample converted to UTF-8, with CR LF turned
// into the single line feed QPlainTextEdit uses.
QString EditText(const GbkText& gbkWithCrLf) {
    return QString::fromStdString(Utf8(gbkWithCrLf)).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

class DialogTest : public QObject {
    Q_OBJECT

private slots:
    // Later slots expect this name in the settings file name, the status line and the About title.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("TestOrvek")); }

    void startStateWithoutSettingsFile() {
        // Times are taken on both sides of the fixture's construction because the sample payload
        // embeds the current time; a payload built at either reading matches if the clock ticks
        // during startup.
        const LocalTime before = CurrentLocalTime();
        DialogFixture f;
        const LocalTime after = CurrentLocalTime();
        InterfaceTestDialog& d = *f.dialog;

        QCOMPARE(d.windowTitle(), QStringLiteral("Orvek 接口测试程序 (4 pda)"));
        QCOMPARE(f.edit(control::kHostEdit)->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.edit(control::kKeyEdit)->text(), QStringLiteral("uopa6830CVY"));
        QCOMPARE(f.edit(control::kPortEdit)->text(), QStringLiteral("80"));
        QVERIFY(f.radio(control::kApiNameValue)->isChecked());
        QVERIFY(f.radio(control::kActionGeneral)->isChecked());
        QVERIFY(f.radio(control::kCharsetGbk)->isChecked());
        QCOMPARE(f.combo(control::kOpList)->currentText(), QStringLiteral("0-取件"));
        // 19 entries, the last of them empty.
        QCOMPARE(f.combo(control::kOpList)->count(), 19);
        QCOMPARE(f.combo(control::kOpList)->itemText(17), QStringLiteral("H-查预录/业务单"));
        QCOMPARE(f.combo(control::kOpList)->itemText(18), QString());
        QCOMPARE(f.edit(control::kUrlEdit)->text(), QStringLiteral("/cgi-bin/Orvek.dll"));
        QCOMPARE(f.edit(control::kMd5Edit)->text(), QString());
        QCOMPARE(d.logText(), std::string());
        const QString payload = f.text(control::kPayloadEdit)->toPlainText();
        QVERIFY2(payload == EditText(*BuildSamplePayload(FamilyNumber(0), 0, GbkText(""), GbkText(""), before)) ||
                     payload == EditText(*BuildSamplePayload(FamilyNumber(0), 0, GbkText(""), GbkText(""), after)),
                 qPrintable(payload));
        // Focus starts on the host field.
        QCOMPARE(QApplication::focusWidget(), d.control(control::kHostEdit));
        QVERIFY(f.messages.shown.empty());
    }

    void hiddenControlsAndTabOrder() {
        DialogFixture f;
        // The charset radios and their label exist but stay hidden, while the API radios show.
        QVERIFY(!f.radio(control::kCharsetGbk)->isVisible());
        QVERIFY(!f.radio(control::kCharsetUtf8)->isVisible());
        QVERIFY(!f.dialog->charsetLabel()->isVisible());
        QCOMPARE(f.dialog->charsetLabel()->text(), QStringLiteral("字符集(Page Code):"));
        QVERIFY(f.dialog->control(control::kApiRaw)->isVisible());

        // Tab visits the tab stops in template order and skips the radios.
        const int order[] = {control::kHostEdit,   control::kPortEdit,  control::kUrlEdit,   control::kKeyEdit,
                             control::kPidEdit,    control::kCidEdit,   control::kSave,      control::kOpList,
                             control::kExample,    control::kTreatData, control::kSendData,  control::kPayloadEdit,
                             control::kReturnCodes, control::kClose,    control::kMd5Edit,   control::kMessageLog};
        f.dialog->control(control::kHostEdit)->setFocus();
        // Starts at index 1 because the host field already has the focus; each Tab must land on
        // the next entry.
        for (std::size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), f.dialog->control(order[i]));
        }
    }

    void captionsAreExact() {
        DialogFixture f;
        const std::pair<int, const char*> captions[] = {
            {control::kApiNameValue, "名值对(N=V))POST"},     {control::kApiStandard, "标准接口(Std)POST"},
            {control::kApiRaw, "原始数据(Original)POST"},     {control::kActionGeneral, "标准通用"},
            {control::kActionScan, "检查点扫描"},             {control::kActionBag, "总单操作"},
            {control::kSave, "保存以上配置"},                 {control::kExample, "样例(Example) >>>"},
            {control::kTreatData, "测试数据生成(Treat Data)"}, {control::kSendData, "测试数据提交(Send Data)"},
            {control::kReturnCodes, "查看返回码含义"},         {control::kClose, "关闭程序（Close)"},
        };
        for (const auto& [id, caption] : captions) {
            QCOMPARE(static_cast<QAbstractButton*>(f.dialog->control(id))->text(), QString::fromUtf8(caption));
        }
        // No push button is default or auto-default, which matches Enter on Send Data sending
        // nothing in enterDownUpAndEscape.
        for (QPushButton* button : f.dialog->findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
    }

    void startStateWithSettingsFile() {
        // false leaves the dialog unopened so the settings file can be written before Open reads
        // it.
        DialogFixture f(false);
        SavedSettings saved;
        saved.host = GbkText("platform.example");
        saved.port = 8080;
        saved.apiType = ApiNumber(2);
        // 2 is neither the GBK nor the UTF-8 choice, so both hidden radios stay unchecked and the
        // read form reports -1.
        saved.useUtf8 = CharsetNumber(2);  // neither hidden radio
        saved.key = GbkText(Gbk("密钥"));
        saved.cid = GbkText("C02");
        saved.pid = GbkText("P01");
        QCOMPARE(SaveSettingsFile(f.settingsPath(), saved), SaveOutcome::kSaved);
        f.Open();
        QCOMPARE(f.edit(control::kHostEdit)->text(), QStringLiteral("platform.example"));
        QCOMPARE(f.edit(control::kPortEdit)->text(), QStringLiteral("8080"));
        QCOMPARE(f.edit(control::kKeyEdit)->text(), QStringLiteral("密钥"));
        QCOMPARE(f.edit(control::kCidEdit)->text(), QStringLiteral("C02"));
        QCOMPARE(f.edit(control::kPidEdit)->text(), QStringLiteral("P01"));
        QVERIFY(f.radio(control::kApiRaw)->isChecked());
        // API type 2 selects the raw radio and its path.
        QCOMPARE(f.edit(control::kUrlEdit)->text(), QStringLiteral("/cgi-bin/Orvek.dll?RirTrans"));
        QVERIFY(!f.radio(control::kCharsetGbk)->isChecked());
        QVERIFY(!f.radio(control::kCharsetUtf8)->isChecked());
        // The sample already carries the stored terminal number and account.
        QVERIFY(f.text(control::kPayloadEdit)->toPlainText().contains(QStringLiteral("<PID>P01</PID>")));
        QVERIFY(f.dialog->ReadForm());
        QCOMPARE(ToInt(f.dialog->form().useUtf8), -1);
    }

    void colours() {
        DialogFixture f;
        const QColor pale(240, 255, 240);
        const std::pair<int, QColor> displays[] = {{control::kUrlEdit, QColor(255, 0, 0)},
                                                   {control::kMd5Edit, QColor(255, 0, 0)},
                                                   {control::kMessageLog, QColor(0, 102, 153)}};
        for (const auto& [id, text] : displays) {
            const QPalette palette = f.dialog->control(id)->palette();
            QCOMPARE(palette.color(QPalette::Active, QPalette::Text), text);
            QCOMPARE(palette.color(QPalette::Active, QPalette::Base), pale);
        }
        // Grabbing the painted widget checks the drawn background, not just the palette, at a
        // point near the right edge and at mid-height.
        const QImage picture = f.dialog->control(control::kUrlEdit)->grab().toImage();
        QCOMPARE(picture.pixelColor(picture.width() - 6, picture.height() / 2), pale);
        // Editable fields keep the normal background.
        QCOMPARE(f.dialog->control(control::kHostEdit)->palette().color(QPalette::Base) == pale, false);
    }

    void enterDownUpAndEscape() {
        DialogFixture f;
        InterfaceTestDialog& d = *f.dialog;
        bool started = false;
        // Any call of the starter sets started, so a send caused by Enter would show.
        d.setExchangeStarter([&](auto, auto) { return started = true; });

        f.edit(control::kHostEdit)->setFocus();
        // Enter moves to the next tab stop like Tab, and Shift+Enter moves to the previous one.
        QTest::keyClick(f.edit(control::kHostEdit), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), d.control(control::kPortEdit));
        QTest::keyClick(f.edit(control::kPortEdit), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), d.control(control::kHostEdit));

        // Enter in the payload makes a new line.
        QPlainTextEdit* payload = f.text(control::kPayloadEdit);
        payload->setFocus();
        const int lines = payload->blockCount();
        QTest::keyClick(payload, Qt::Key_Return);
        QCOMPARE(payload->blockCount(), lines + 1);
        QCOMPARE(QApplication::focusWidget(), payload);

        // Enter on Send Data moves on and sends nothing.
        f.button(control::kSendData)->setFocus();
        QTest::keyClick(f.button(control::kSendData), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), payload);
        QVERIFY(!started);

        // Down in the OP list moves on without changing the selection.
        QComboBox* ops = f.combo(control::kOpList);
        ops->setCurrentIndex(3);
        ops->setFocus();
        QTest::keyClick(ops, Qt::Key_Down);
        QCOMPARE(ops->currentIndex(), 3);
        QCOMPARE(QApplication::focusWidget(), d.control(control::kExample));

        // Up in the OP list selects the previous entry (with its sample), then
        // the focus moves back one stop.
        ops->setFocus();
        QTest::keyClick(ops, Qt::Key_Up);
        QCOMPARE(ops->currentIndex(), 2);
        // QTRY_COMPARE retries until its timeout, so a focus move that lands after the key event
        // returns still passes.
        QTRY_COMPARE(QApplication::focusWidget(), d.control(control::kSave));
        // The sample for entry 2 has replaced the payload.
        QVERIFY(payload->toPlainText().startsWith(QStringLiteral("<OP>2</OP>")));

        // Esc never closes the dialog, wherever the focus is.
        for (int id : {control::kHostEdit, control::kPayloadEdit, control::kMessageLog, control::kOpList,
                       control::kClose}) {
            d.control(id)->setFocus();
            QTest::keyClick(d.control(id), Qt::Key_Escape);
            QVERIFY(d.isVisible());
        }
        // result() stays 0 because nothing ended the dialog.
        QCOMPARE(d.result(), 0);
    }

    void byteLimitsCountChineseAsTwo() {
        DialogFixture f;
        QLineEdit* host = f.edit(control::kHostEdit);
        host->clear();
        host->setFocus();
        // Each of these characters takes two bytes in GBK. Thirty-one of them fill the 62-byte
        // limit, and the 32nd, which would make 64, is refused.
        Type(host, QString(40, QChar(0x4E2D)));  // 中 x 40
        QCOMPARE(host->text(), QString(31, QChar(0x4E2D)));  // 62 bytes
        QVERIFY(f.dialog->ReadForm());
        QCOMPARE(f.dialog->form().host.size(), 62u);

        // setText skips the typing limit, but ReadForm still rejects 63 bytes and then focuses and
        // selects the field.
        host->setText(QString(31, QChar(0x4E2D)) + QLatin1Char('x'));  // 63 bytes, past the typing limit
        QVERIFY(!f.dialog->ReadForm());
        QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("“请填入不多于62个的字符。”")});
        QCOMPARE(QApplication::focusWidget(), host);
        QCOMPARE(host->selectedText(), host->text());

        QPlainTextEdit* payload = f.text(control::kPayloadEdit);
        host->setText(QStringLiteral("h"));
        // 2047 characters at two bytes each give 4094 bytes; a single 'x' would make 4095 and is
        // refused.
        payload->setPlainText(QString(2047, QChar(0x4E2D)));  // 4,094 bytes
        QVERIFY(f.dialog->ReadForm());
        QCOMPARE(f.dialog->form().payload.size(), 4094u);
        payload->setFocus();
        payload->moveCursor(QTextCursor::End);
        QTest::keyClicks(payload, QStringLiteral("x"));
        QCOMPARE(payload->toPlainText().size(), 2047);  // no room left
        // 4093 single-byte letters leave room for one byte. Enter needs two and is refused, 'b'
        // fits and 'c' no longer does, ending at 4094 characters.
        payload->setPlainText(QString(4093, QLatin1Char('a')));
        payload->moveCursor(QTextCursor::End);
        QTest::keyClick(payload, Qt::Key_Return);  // a line break is CR LF: two bytes
        QCOMPARE(payload->toPlainText().size(), 4093);
        QTest::keyClicks(payload, QStringLiteral("bc"));
        QCOMPARE(payload->toPlainText().size(), 4094);
    }

    // Leading plus and blanks are accepted, and a value beyond 32 bits becomes 4294967295. "-1",
    // "+0", empty text and letters fail. The port column is checked only for rows that succeed.
    void portTextsAndTheStopAtTheFailingField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("port");
        QTest::newRow("plain") << "8080" << true << 8080u;
        QTest::newRow("sign and blanks") << " +80\t" << true << 80u;
        QTest::newRow("zero") << "0" << true << 0u;
        QTest::newRow("beyond 32 bits") << "99999999999" << true << 4294967295u;
        QTest::newRow("negative") << "-1" << false << 0u;
        QTest::newRow("signed zero") << "+0" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("letter") << "8o" << false << 0u;
    }

    // Fields are read in order, and reading stops at the first bad one. The host, read before the
    // port, is taken, while port, payload and PID keep their start values.
    void portTextsAndTheStopAtTheFailingField() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(uint, port);
        DialogFixture f;
        f.edit(control::kHostEdit)->setText(QStringLiteral("new.host"));
        f.edit(control::kPortEdit)->setText(text);
        f.text(control::kPayloadEdit)->setPlainText(QStringLiteral("changed"));
        f.edit(control::kPidEdit)->setText(QStringLiteral("P2"));
        QCOMPARE(f.dialog->ReadForm(), ok);
        QCOMPARE(f.dialog->form().host, std::string("new.host"));  // before the port: taken
        if (ok) {
            QCOMPARE(f.dialog->form().port, port);
            QCOMPARE(f.dialog->form().payload, std::string("changed"));
            QVERIFY(f.messages.shown.empty());
        } else {
            QCOMPARE(f.dialog->form().port, 80u);  // unchanged, and so are the later fields
            QVERIFY(f.dialog->form().payload != "changed");
            QCOMPARE(f.dialog->form().pid, std::string());
            QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("“请填入一个正整数。”")});
            QCOMPARE(f.messages.shown[0].icon, MessageIcon::kWarning);
            QCOMPARE(QApplication::focusWidget(), f.dialog->control(control::kPortEdit));
            // The failing field gets the focus with its whole text selected, ready to be typed
            // over.
            QCOMPARE(f.edit(control::kPortEdit)->selectedText(), f.edit(control::kPortEdit)->text());
        }
    }

    void theHighestPortShowsWhole() {
        DialogFixture f;
        // 65535 must fit the port field without scrolling; the second check shows the probe can
        // tell the difference.
        QVERIFY(ShowsWhole(f.edit(control::kPortEdit), QStringLiteral("65535")));
        // The probe itself: a text beyond the field's width does scroll.
        QVERIFY(!ShowsWhole(f.edit(control::kPortEdit), QStringLiteral("6553565535")));
    }

    // Close reads the form first. A bad port shows the warning and keeps the dialog open, while a
    // good one closes it with result 1.
    void closeNeedsASuccessfulRead() {
        DialogFixture f;
        f.edit(control::kPortEdit)->setText(QStringLiteral("abc"));
        QTest::mouseClick(f.button(control::kClose), Qt::LeftButton);
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("“请填入一个正整数。”")});
        f.edit(control::kPortEdit)->setText(QStringLiteral("81"));
        QTest::mouseClick(f.button(control::kClose), Qt::LeftButton);
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), 1);

        DialogFixture g;
        g.edit(control::kPortEdit)->setText(QStringLiteral("abc"));
        // Closing the window directly ends with result 2 and shows no message, even with a bad
        // port.
        g.dialog->close();  // the window's own Close reads nothing
        QVERIFY(!g.dialog->isVisible());
        QCOMPARE(g.dialog->result(), 2);
        QVERIFY(g.messages.shown.empty());
    }

    void saveWritesTheRecordBesideTheExecutable() {
        DialogFixture f;
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        f.edit(control::kPortEdit)->setText(QStringLiteral("8080"));
        QTest::mouseClick(f.button(control::kSave), Qt::LeftButton);
        QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("配置已保存:TestOrvek_pda.ini")});
        QCOMPARE(f.messages.shown[0].icon, MessageIcon::kNone);
        // The saved record is 204 bytes, the size the loader accepts in
        // anIgnoredSettingsFileIsNotedAtStart.
        QCOMPARE(QFileInfo(QString::fromStdString(f.settingsPath())).size(), 204);
        const auto loaded = LoadSettingsFile(f.settingsPath());
        QVERIFY(loaded.has_value());
        QCOMPARE(loaded->pid, std::string("P01"));
        QCOMPARE(loaded->port, 8080u);

        // Letters in the port: the message, then the file with the old port, then the saved message.
        f.messages.shown.clear();
        f.edit(control::kPortEdit)->setText(QStringLiteral("x"));
        f.edit(control::kHostEdit)->setText(QStringLiteral("other.host"));
        QTest::mouseClick(f.button(control::kSave), Qt::LeftButton);
        QCOMPARE(f.messages.texts(), (QStringList{QStringLiteral("“请填入一个正整数。”"),
                                                 QStringLiteral("配置已保存:TestOrvek_pda.ini")}));
        // The failed port left the form's port at 8080, and that is what was saved; the host, read
        // before the port, was saved with its new value.
        QCOMPARE(LoadSettingsFile(f.settingsPath())->port, 8080u);
        QCOMPARE(LoadSettingsFile(f.settingsPath())->host, std::string("other.host"));
    }

    void aSaveThatCannotBeWrittenSaysSoAndWhy() {
        DialogFixture f;
        // A read-only settings file, as in a program folder: nothing is written, and the user is told.
        QVERIFY(SaveSettingsFile(f.settingsPath(), SavedSettings{}) == SaveOutcome::kSaved);
        // Only the owner's read permission is left, so the save cannot write.
        QFile::setPermissions(QString::fromStdString(f.settingsPath()), QFileDevice::ReadOwner);
        // The file's bytes before the save, kept to show that the save left it untouched.
        const QByteArray before = [&] {
            QFile file(QString::fromStdString(f.settingsPath()));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        f.edit(control::kPidEdit)->setText(QStringLiteral("P09"));
        QTest::mouseClick(f.button(control::kSave), Qt::LeftButton);
        QCOMPARE(f.messages.shown.size(), std::size_t{1});
        QCOMPARE(f.messages.shown[0].icon, MessageIcon::kWarning);
        QVERIFY2(f.messages.shown[0].text.startsWith(QStringLiteral("配置保存失败:")), qPrintable(f.messages.shown[0].text));
        QVERIFY(f.messages.shown[0].text.endsWith(QStringLiteral("\n文件是只读的 (read-only file)")));
        QFile file(QString::fromStdString(f.settingsPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void anIgnoredSettingsFileIsNotedAtStart() {
        DialogFixture f(false);
        {
            QFile file(QString::fromStdString(f.settingsPath()));
            // A short text file, not a 204-byte record.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("host=10.0.0.1\r\n");
        }
        f.Open();
        const QString status = static_cast<QLabel*>(f.dialog->control(control::kStatusLine))->text();
        QCOMPARE(status, QStringLiteral("TestOrvek_pda.ini 已忽略 (ignored): 不是 204 字节的配置文件"));
    }

    void qtsOwnTextsAreChinese() {
        // After the translations are installed, Qt's own standard button texts come out in
        // Chinese.
        QVERIFY(InstallChineseTranslations());
        QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是(&Y)"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }

    void apiTypeClickShowsItsPathOnly() {
        DialogFixture f;
        // The scan action is clicked first, so the path below reflects both the action and the
        // standard API.
        QTest::mouseClick(f.radio(control::kActionScan), Qt::LeftButton);
        // These fill the log and the MD5 field so the checks below can show that the API click
        // leaves them alone.
        f.dialog->OnShowReturnCodes();
        f.dialog->OnTreatData();
        const std::string log = f.dialog->logText();
        const QString md5 = f.edit(control::kMd5Edit)->text();
        QTest::mouseClick(f.radio(control::kApiStandard), Qt::LeftButton);
        QCOMPARE(f.edit(control::kUrlEdit)->text(), QStringLiteral("/cgi-bin/Orvek.dll?RirScannv"));
        QCOMPARE(f.dialog->logText(), log);
        QCOMPARE(f.edit(control::kMd5Edit)->text(), md5);
        QCOMPARE(ToInt(f.dialog->form().apiType), 0);  // taken at the next read
    }

    void aboutCommandOpensTheAboutBox() {
        DialogFixture f;
        QString title, name, purpose;
        // A zero-delay timer fires inside the About box's modal loop, because OnSysCommand does
        // not return until the box closes. It reads the labels by object name and then clicks OK.
        QTimer::singleShot(0, [&] {
            QWidget* about = QApplication::activeModalWidget();
            QVERIFY(about != nullptr);
            title = about->windowTitle();
            name = about->findChild<QLabel*>(QStringLiteral("name"))->text();
            purpose = about->findChild<QLabel*>(QStringLiteral("purpose"))->text();
            QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        });
        f.dialog->OnSysCommand(InterfaceTestDialog::kAboutCommand | 0x3);  // low bits are ignored
        QCOMPARE(title, QStringLiteral("关于 TestOrvek"));
        QCOMPARE(name, QStringLiteral("TestOrvek 1.0 版"));
        QVERIFY(!purpose.isEmpty());
        QVERIFY(f.dialog->isVisible());
        // Any other command opens no modal window.
        f.dialog->OnSysCommand(0xF020);  // any other command: nothing of ours
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void aboutEntryInTheContextMenu() {
        DialogFixture f;
        QString entry, title;
        // The first timer finds the context menu open and reads its first entry. It then arms a
        // second timer that reads and closes the About box the entry opens.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            entry = menu->actions().value(0)->text();
            QTimer::singleShot(50, [&] {
                QWidget* about = QApplication::activeModalWidget();
                QVERIFY(about != nullptr);
                title = about->windowTitle();
                about->close();
            });
            menu->setActiveAction(menu->actions().value(0));
            // Return chooses the first entry.
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), f.dialog->mapToGlobal(QPoint(5, 5)));
        // sendEvent delivers the context-menu event at once and returns only after the menu and
        // the About box it leads to have closed, so the values are set by the time they are
        // compared.
        QApplication::sendEvent(f.dialog.get(), &event);
        QCOMPARE(entry, QStringLiteral("关于 Pralix(&A)..."));
        QCOMPARE(title, QStringLiteral("关于 TestOrvek"));
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test, with the _data slot
// feeding rows to its test.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
