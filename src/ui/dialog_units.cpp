/*
 * Converts dialog-template measurements into pixels for one font, and gives a QDialog a template's
 * fixed frame. DialogFont supplies the font, DialogUnits measures that font's average character
 * width and height, and ApplyTemplateFrame uses both to size the dialog.
 */
#include "ui/dialog_units.h"

#include <QDialog>
#include <QFontMetrics>
#include <QStringList>

namespace orvek {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The platform's average width: the letters A-Z and a-z, halved and rounded.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters divided by 26 give twice the average width, and adding one before halving
    // rounds the result: 364 pixels gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
    baseX_ = (letters / 26 + 1) / 2;
    baseY_ = metrics.height();
}

QFont DialogFont(int pointSize) {
    // The static's initializer runs once per process, so the substitution list is registered only
    // on the first call.
    static const bool substituted = [] {
        const QStringList songStyle = {QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                                       QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL SungtiL GB")};
        QFont::insertSubstitutions(QStringLiteral("宋体"), songStyle);
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("宋体"), pointSize);
    font.setStyleHint(QFont::Serif);
    return font;
}

DialogUnits ApplyTemplateFrame(QDialog& dialog, int pointSize, const QString& title, int width, int height) {
    const QFont font = DialogFont(pointSize);
    dialog.setFont(font);
    const DialogUnits units(font);
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    // The size is taken from the font set just above. With baseX 7, X(10) is (140 + 4) / 8 = 18.
    dialog.setFixedSize(units.X(width), units.Y(height));
    return units;
}

}  // namespace orvek
