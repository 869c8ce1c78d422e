#pragma once

#include <QDialog>
#include <QIcon>

namespace orvek {

// "关于 TestOrvek": the program's name, version and purpose; OK closes it.
class AboutDialog : public QDialog {
public:
    AboutDialog(const QIcon& icon, QWidget* parent);
};

}  // namespace orvek
