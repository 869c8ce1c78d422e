#include "ui/interface_test_app.h"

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
        dialog.exec();
    }
    // A worker still running is not waited for: it only ever reaches the
    // dialog through its channel, which the dialog closed on its way out.
    SocketLibraryCleanup();
    return 0;
}

}  // namespace orvek
