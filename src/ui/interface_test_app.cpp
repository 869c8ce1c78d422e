#include "ui/interface_test_app.h"

#include <QCoreApplication>
#include <QStringList>

#include "settings/settings.h"
#include "transport/exchange.h"
#include "ui/interface_test_dialog.h"
#include "ui/message_box.h"
#include "ui/translations.h"

namespace orvek {

std::filesystem::path InterfaceTestApp::ModuleDirectory() { return ExecutableDirectory(); }

int InterfaceTestApp::Run() {
    if (!SocketLibraryStartup()) {
        ShowMessage(nullptr, QStringLiteral("soket"), MessageIcon::kWarning);
        return 1;
    }
    moduleDirectory_ = ModuleDirectory();
    InstallChineseTranslations();
    {
        InterfaceTestDialog dialog(moduleDirectory_);
        // `--host H --port N` (./run --with-sim): the server for this
        // session, over the settings file's until the user saves.
        const QStringList arguments = QCoreApplication::arguments();
        const auto value = [&arguments](const QString& name) {
            const qsizetype at = arguments.indexOf(name);
            return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
        };
        dialog.PointAt(value(QStringLiteral("--host")), value(QStringLiteral("--port")));
        dialog.exec();
    }
    // A worker still running is not waited for: it only ever reaches the
    // dialog through its channel, which the dialog closed on its way out.
    SocketLibraryCleanup();
    return 0;
}

}  // namespace orvek
