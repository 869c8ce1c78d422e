#include "dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace orvek {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The platform's average width: the letters A-Z and a-z, halved and rounded.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX_ = (letters / 26 + 1) / 2;
    baseY_ = metrics.height();
}

QFont DialogFont(int pointSize) {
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

}  // namespace orvek
