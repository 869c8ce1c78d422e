// Asking the user for a file, in the folder where the last file of its kind
// was, and remembering the folder of the one chosen, and the window's size
// and place (TestOrvek_window.ini beside the executable).
#pragma once

#include <QRect>
#include <QString>
#include <optional>
#include <utility>
#include <filesystem>
#include <functional>
#include <string>

#include "settings/window_state.h"

class QWidget;

namespace orvek {

class FileFolders {
public:
    // Asks for a file name: `save` for one to write, `folder` to start in;
    // an empty answer is a cancel.
    using Chooser = std::function<QString(bool save, const QString& title, const QString& folder)>;
    using Folder = std::string WindowState::*;

    FileFolders(std::filesystem::path moduleDirectory, QWidget* parent);

    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
    // The file chosen, starting in `folder`; empty when the user cancelled.
    // `suggestion` (a file's name) is offered to save to, and its extension
    // added to a name given without one.
    QString Ask(bool save, const QString& title, Folder folder, const QString& suggestion = {}) const;
    // Keeps the folder of `file` as the place of its kind.
    void Remember(Folder folder, const QString& file);
    // The window's last place and size (its frame's top left, its client
    // area's size), and whether it was maximised.
    std::optional<std::pair<QRect, bool>> Geometry() const;
    void RememberGeometry(const QRect& client, bool maximised);
    // Everything TestOrvek_window.ini held when the window started, and what was kept since.
    const WindowState& state() const { return state_; }

private:
    std::filesystem::path statePath_;
    WindowState state_;
    Chooser chooser_;
};

}  // namespace orvek
