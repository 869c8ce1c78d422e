#include "file_folders.h"

#include <QFileDialog>
#include <QFileInfo>

namespace orvek {

FileFolders::FileFolders(std::filesystem::path moduleDirectory, QWidget* parent)
    : statePath_(WindowStatePath(moduleDirectory)),
      state_(LoadWindowState(statePath_)),
      chooser_([parent](bool save, const QString& title, const QString& folder) {
          return save ? QFileDialog::getSaveFileName(parent, title, folder)
                      : QFileDialog::getOpenFileName(parent, title, folder);
      }) {}

QString FileFolders::Ask(bool save, const QString& title, Folder folder) const {
    return chooser_(save, title, QString::fromStdString(state_.*folder));
}

void FileFolders::Remember(Folder folder, const QString& file) {
    state_.*folder = QFileInfo(file).absolutePath().toStdString();
    SaveWindowState(statePath_, state_);
}

}  // namespace orvek
