/*
 * Creates the Qt application and returns InterfaceTestApp's Run result as the exit code.
 */
#include <QApplication>

#include "ui/interface_test_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    orvek::InterfaceTestApp app;
    return app.Run();
}
