/*
 * Builds the fixed About dialog: ApplyTemplateFrame sets up the frame and returns the dialog units
 * used to place an icon, two text labels and a default OK button that accepts the dialog.
 */
#include "ui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "ui/dialog_units.h"

namespace orvek {

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    const DialogUnits units = ApplyTemplateFrame(*this, 9, QStringLiteral("关于 TestOrvek"), 235, 55);

    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    // The icon is placed in dialog units but sized in pixels to match its 32 by 32 pixmap.
    picture->setGeometry(units.X(11), units.Y(17), 32, 32);

    auto* name = new QLabel(QStringLiteral("TestOrvek 1.0 版"), this);
    name->setObjectName(QStringLiteral("name"));
    name->setGeometry(units.Rect(40, 10, 119, 8));
    auto* purpose = new QLabel(QStringLiteral("Orvek 平台 PDA 接口测试工具"), this);
    purpose->setObjectName(QStringLiteral("purpose"));
    purpose->setGeometry(units.Rect(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(units.Rect(178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace orvek
