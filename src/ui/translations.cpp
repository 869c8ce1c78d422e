/*
 * Loads Qt's Chinese translation from resources and installs it once; later calls return true at
 * once.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace orvek {

bool InstallChineseTranslations() {
    static QTranslator* translator = nullptr;  // lives as long as the application
    if (translator != nullptr) return true;
    // Parented to the application, which deletes it; on a failed load the static stays null, so a
    // later call tries again.
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QStringLiteral(":/translations/qtbase_zh_CN.qm"))) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}

}  // namespace orvek
