// Start-up of the window: the time from constructing the dialog until it has
// been shown and painted once, and the resident memory then. Offscreen; no
// settings file (the defaults show). With --bare, the same for a plain
// QDialog with the same kinds and numbers of controls and Chinese text, the
// anchor the window is held to (bench/window-vs-bare runs both). With
// --journal PATH, beside that journal; with --first-screen after it, also
// when its history's first rows are listed (bench/window-journal).
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <memory>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/control_ids.h"
#include "ui/interface_test_dialog.h"

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A dialog of the window's kinds of controls, as many of each, with Chinese
// captions, and nothing else.
std::unique_ptr<QDialog> BareDialog() {
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle(QStringLiteral("Orvek 接口测试程序 (4 pda)"));
    dialog->resize(1008, 769);
    int y = 0;
    const auto place = [&](QWidget* widget) { widget->setGeometry(10 + (y % 3) * 300, 10 + (y / 3) * 24, 280, 22); ++y; };
    for (int i = 0; i < 7; ++i) place(new QLineEdit(QStringLiteral("服务器 127.0.0.1"), dialog.get()));
    for (int i = 0; i < 2; ++i) place(new QPlainTextEdit(QStringLiteral("<OP>0</OP>\n<CID>现金</CID>"), dialog.get()));
    for (int i = 0; i < 8; ++i) place(new QRadioButton(QStringLiteral("标准接口(Std)POST"), dialog.get()));
    for (int i = 0; i < 13; ++i) place(new QPushButton(QStringLiteral("测试数据提交(Send Data)"), dialog.get()));
    auto* combo = new QComboBox(dialog.get());
    for (int i = 0; i < 21; ++i) combo->addItem(QStringLiteral("%1-查件").arg(i));
    place(combo);
    place(new QListWidget(dialog.get()));
    for (int i = 0; i < 14; ++i) place(new QLabel(QStringLiteral("信息输出(Message)↓↓"), dialog.get()));
    return dialog;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir directory;
    const bool bare = argc > 1 && std::string(argv[1]) == "--bare";
    // --journal PATH: the window starts beside that journal (linked in, not
    // copied: a journal of a million exchanges is gigabytes).
    if (argc > 2 && std::string(argv[1]) == "--journal") {
        std::error_code linked;
        std::filesystem::create_hard_link(argv[2], std::filesystem::path(directory.path().toStdString()) / "TestOrvek_journal.db",
                                          linked);
        if (linked) {
            std::fprintf(stderr, "cannot link %s: %s\n", argv[2], linked.message().c_str());
            return 1;
        }
    }
    const long before = ResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<QDialog> made = bare ? BareDialog()
                                         : std::make_unique<orvek::InterfaceTestDialog>(directory.path().toStdString());
    QDialog& dialog = *made;
    dialog.show();
    dialog.grab();  // painted once
    QApplication::processEvents();
    const auto shown = std::chrono::steady_clock::now();
    std::printf("%s start: %.1f ms; resident memory %ld KiB (application alone %ld KiB)\n", bare ? "bare dialog" : "window",
                std::chrono::duration<double, std::milli>(shown - start).count(), ResidentKiB(), before);
    if (!bare && argc > 3 && std::string(argv[3]) == "--first-screen") {
        // The history's first screen: until its first rows are listed.
        auto* list = static_cast<QListView*>(static_cast<orvek::InterfaceTestDialog&>(dialog).control(orvek::control::kHistoryList));
        while (list->model()->rowCount() == 0 && std::chrono::steady_clock::now() - shown < std::chrono::seconds(10)) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        std::printf("history: %d rows %.1f ms after the start\n", list->model()->rowCount(),
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return 0;
}
