// The window on a Windows desktop (Wine on a virtual X display here): it
// opens with its title, its system menu carries the About entry and that
// entry reaches the About box through the system's own messages, and a Send
// against a running simulator completes. Run by scripts/windows-stage with
// ORVEK_SIM_PORT set; ORVEK_SCREENSHOT names a PNG to keep of the desktop.
#include <windows.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include "ui/control_ids.h"
#include "ui_support.h"

using orvek::InterfaceTestDialog;
using orvek::testing::DialogFixture;
namespace control = orvek::control;

namespace {

HWND Handle(QWidget* widget) { return reinterpret_cast<HWND>(widget->winId()); }

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

class WindowsCheck : public QObject {
    Q_OBJECT

private slots:
    void windowOpensWithItsTitle() {
        DialogFixture f;
        wchar_t title[128] = {};
        GetWindowTextW(Handle(f.dialog.get()), title, 128);
        QCOMPARE(QString::fromWCharArray(title), QStringLiteral("Orvek 接口测试程序 (4 pda)"));
        QVERIFY(IsWindowVisible(Handle(f.dialog.get())));
    }

    // On a real desktop, with its fonts: the smallest window fits the client
    // area of a 1280 x 720 screen with a task bar.
    void theSmallestWindowFitsA1280By720Screen() {
        DialogFixture f;
        const QSize minimum = f.dialog->minimumSize();
        QVERIFY2(minimum.width() <= 1270 && minimum.height() <= 650,
                 qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));
    }

    // With the desktop's own fonts.
    void theHighestPortShowsWhole() {
        DialogFixture f;
        QVERIFY(orvek::testing::ShowsWhole(f.edit(orvek::control::kPortEdit), QStringLiteral("65535")));
    }

    void systemMenuEntryOpensTheAboutBox() {
        DialogFixture f;
        HMENU menu = GetSystemMenu(Handle(f.dialog.get()), FALSE);
        QVERIFY(menu != nullptr);
        QString entry;
        UINT id = 0;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[128] = {};
            if (GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION) <= 0) continue;
            if (QString::fromWCharArray(text).contains(QStringLiteral("Pralix"))) {
                entry = QString::fromWCharArray(text);
                id = GetMenuItemID(menu, i);
            }
        }
        QCOMPARE(entry, QStringLiteral("关于 Pralix(&A)..."));
        QCOMPARE(id, static_cast<UINT>(InterfaceTestDialog::kAboutCommand));

        // Chosen as a user would: the system sends WM_SYSCOMMAND to the window.
        QString title;
        QTimer::singleShot(500, [&] {
            if (QWidget* about = QApplication::activeModalWidget()) {
                title = about->windowTitle();
                about->close();
            }
        });
        PostMessageW(Handle(f.dialog.get()), WM_SYSCOMMAND, id, 0);
        QTRY_COMPARE_WITH_TIMEOUT(title, QStringLiteral("关于 TestOrvek"), 5000);
    }

    void sendAgainstTheSimulatorCompletes() {
        const QString port = QString::fromStdWString(Environment(L"ORVEK_SIM_PORT"));
        if (port.isEmpty()) QSKIP("ORVEK_SIM_PORT names no running simulator");
        DialogFixture f;
        f.dialog->move(20, 20);
        f.edit(control::kHostEdit)->setText(QStringLiteral("127.0.0.1"));
        f.edit(control::kPortEdit)->setText(port);
        f.edit(control::kPidEdit)->setText(QStringLiteral("P01"));
        f.edit(control::kCidEdit)->setText(QStringLiteral("现金"));
        QTest::mouseClick(f.button(control::kExample), Qt::LeftButton);
        QSignalSpy finished(f.dialog.get(), &InterfaceTestDialog::exchangeFinished);
        QTest::mouseClick(f.button(control::kSendData), Qt::LeftButton);
        QVERIFY(finished.wait(20000));
        QVERIFY2(f.log().contains(QStringLiteral("数据提交成功！")), qPrintable(f.log()));
        QVERIFY(f.button(control::kSendData)->isEnabled());

        const std::wstring shot = Environment(L"ORVEK_SCREENSHOT");
        if (!shot.empty()) {
            QTest::qWait(500);  // let the log repaint
            const QPixmap desktop = QGuiApplication::primaryScreen()->grabWindow(0);
            QVERIFY(desktop.save(QString::fromStdWString(shot), "PNG"));
        }
    }
};

QTEST_MAIN(WindowsCheck)
#include "windows_check.moc"
