/*
 * Keeps a start folder for each kind of file and the window's geometry in a WindowState, which is
 * loaded from and saved to a path derived from the module directory. It asks for file names
 * through a chooser that can be replaced. Each Remember call writes the whole state back at once.
 */
#include "ui/file_folders.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace orvek {

// statePath_ is declared before state_, so it is already set when LoadWindowState reads it.
FileFolders::FileFolders(std::filesystem::path moduleDirectory, QWidget* parent)
    : statePath_(WindowStatePath(moduleDirectory)),
      state_(LoadWindowState(statePath_)),
      chooser_([parent](bool save, const QString& title, const QString& folder) {
          // A file offered by name lists its kind.
          const QFileInfo offered(folder);
          // A save offered "report.txt" gets the filter "*.txt;;*". An open dialog, a folder, or a
          // name without an extension gets no filter.
          const QString kind = !save || offered.isDir() || offered.suffix().isEmpty()
                                   ? QString()
                                   : QStringLiteral("*.%1;;*").arg(offered.suffix());
          return save ? QFileDialog::getSaveFileName(parent, title, folder, kind)
                      : QFileDialog::getOpenFileName(parent, title, folder);
      }) {}

QString FileFolders::Ask(bool save, const QString& title, Folder folder, const QString& suggestion) const {
    QString start = QString::fromStdString(state_.*folder);
    // A suggestion is joined to the remembered folder, or to the home folder when none is kept
    // yet.
    if (!suggestion.isEmpty()) start = QDir(start.isEmpty() ? QDir::homePath() : start).filePath(suggestion);
    QString chosen = chooser_(save, title, start);
    const QString extension = QFileInfo(suggestion).suffix();
    // With the suggestion "a.toml" and the typed answer "b", the result is "b.toml". An answer
    // that already has a suffix is kept as typed.
    if (save && !chosen.isEmpty() && !extension.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QLatin1Char('.') + extension;
    }
    return chosen;
}

void FileFolders::Remember(Folder folder, const QString& file) {
    state_.*folder = QFileInfo(file).absolutePath().toStdString();
    SaveWindowState(statePath_, state_);
}

std::optional<std::pair<QRect, bool>> FileFolders::Geometry() const {
    const QStringList parts = QString::fromStdString(state_.geometry).split(QLatin1Char(','));
    // The geometry is stored as "x,y,width,height" with an optional ",max". Fewer than four
    // fields, a field that is not an integer, or a size that is not positive gives nothing.
    if (parts.size() < 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return std::pair{QRect(values[0], values[1], values[2], values[3]),
                     parts.size() > 4 && parts[4] == QLatin1String("max")};
}

void FileFolders::RememberGeometry(const QRect& client, bool maximised) {
    // The value is written in the same field order that Geometry parses.
    state_.geometry = QStringLiteral("%1,%2,%3,%4%5")
                          .arg(client.x())
                          .arg(client.y())
                          .arg(client.width())
                          .arg(client.height())
                          .arg(maximised ? QStringLiteral(",max") : QString())
                          .toStdString();
    SaveWindowState(statePath_, state_);
}

}  // namespace orvek
