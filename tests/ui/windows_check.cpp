// The window on a Windows desktop (Wine on a virtual X display here): it
// opens with its title, its system menu carries the About entry and that
// entry reaches the About box through the system's own messages, and a Send
// against a running simulator completes. Run by scripts/windows-stage with
// ORVEK_SIM_PORT set; ORVEK_SCREENSHOT names a PNG to keep of the desktop.
#include <windows.h>

#include <QApplication>
#include <QTest>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QFile>
#include <QDir>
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

// TestOrvek.exe, started as a tester starts it, from a folder of its own.
class Program {
public:
    explicit Program(const QString& exe) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring command = L"\"" + QDir::toNativeSeparators(exe).toStdWString() + L"\"";
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_);
    }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    // Its window, once shown; nullptr when none came within 30 s.
    HWND Window() {
        for (int i = 0; started_ && i < 300; ++i) {
            if (HWND window = FindWindowW(nullptr, L"Orvek \x63a5\x53e3\x6d4b\x8bd5\x7a0b\x5e8f (4 pda)");
                window != nullptr && IsWindowVisible(window)) {
                return window;
            }
            QTest::qWait(100);
        }
        return nullptr;
    }
    // Closed as its close box closes it; whether it ended within 10 s.
    bool Close(HWND window) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

QRect Frame(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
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

    // Closed and opened again, twice, the window lies where it was left,
    // frame and title bar included, and one left partly below the desktop's
    // work area comes back inside it.
    void aRestoredWindowLiesWhereItWasLeft() {
        DialogFixture f;
        const QRect work = f.dialog->screen()->availableGeometry();
        f.dialog->resize(f.dialog->minimumSize());
        f.dialog->move(work.topLeft() + QPoint(40, 30));
        QTRY_COMPARE(f.dialog->frameGeometry().topLeft(), work.topLeft() + QPoint(40, 30));
        const QRect left = f.dialog->frameGeometry();
        for (int again = 0; again < 2; ++again) {
            f.dialog->reject();
            f.Open();
            QTRY_COMPARE(f.dialog->frameGeometry(), left);
        }
        f.dialog->move(work.left() + 10, work.bottom() - 100);
        QTRY_VERIFY(f.dialog->frameGeometry().top() > work.bottom() - 150);
        f.dialog->reject();
        f.Open();
        QTRY_VERIFY2(work.contains(f.dialog->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(f.dialog->frameGeometry().x())
                                    .arg(f.dialog->frameGeometry().y())
                                    .arg(f.dialog->frameGeometry().width())
                                    .arg(f.dialog->frameGeometry().height())));
    }

    // Started again and again, the program puts its window where the last
    // run left it, frame and title bar included: it never creeps down by a
    // title bar at each start.
    void theProgramStartsWhereItWasLeft() {
        QTemporaryDir folder;
        const QString exe = folder.filePath(QStringLiteral("TestOrvek.exe"));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/TestOrvek.exe"), exe));
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QRect left;
        {
            Program first(exe);
            HWND window = first.Window();
            QVERIFY(window != nullptr);
            const QRect shown = Frame(window);
            MoveWindow(window, work.left() + 50, work.top() + 40, shown.width(), std::min(shown.height(), work.height() - 80), TRUE);
            QTRY_COMPARE(Frame(window).topLeft(), work.topLeft() + QPoint(50, 40));
            left = Frame(window);
            QVERIFY(first.Close(window));
        }
        for (int again = 0; again < 2; ++again) {
            Program next(exe);
            HWND window = next.Window();
            QVERIFY(window != nullptr);
            QTRY_COMPARE(Frame(window), left);
            QVERIFY(next.Close(window));
        }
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
