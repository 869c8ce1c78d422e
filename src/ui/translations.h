// The window speaks one language: Qt's own texts (the buttons of its message
// boxes, its file dialogs) in Chinese, as the dialog's are.
#pragma once

namespace orvek {

// Installs Qt's Chinese translations into the running application; false
// when they could not be loaded.
bool InstallChineseTranslations();

}  // namespace orvek
