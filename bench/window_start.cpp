// Start-up of the window: the time from constructing the dialog until it has
// been shown and painted once, and the resident memory then. Offscreen; no
// settings file (the defaults show). Prints "start_ms RSS_KiB" figures.
#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "interface_test_dialog.h"

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir directory;
    const long before = ResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    orvek::InterfaceTestDialog dialog(directory.path().toStdString());
    dialog.show();
    dialog.grab();  // painted once
    QApplication::processEvents();
    const auto shown = std::chrono::steady_clock::now();
    std::printf("window start: %.1f ms; resident memory %ld KiB (application alone %ld KiB)\n",
                std::chrono::duration<double, std::milli>(shown - start).count(), ResidentKiB(), before);
    return 0;
}
