// Dialog templates measure in dialog units: a quarter of the font's average
// character width across, an eighth of its character height down.
#pragma once

#include <QFont>
#include <QRect>

class QDialog;
class QString;

namespace orvek {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const { return Scale(units, baseX_, 4); }
    int Y(int units) const { return Scale(units, baseY_, 8); }
    QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

private:
    // Rounded as the platform's MulDiv rounds.
    static int Scale(int units, int base, int divisor) { return (units * base * 2 + divisor) / (2 * divisor); }
    int baseX_;
    int baseY_;
};

// "宋体" where it exists, else a Song-style CJK font standing in for it.
QFont DialogFont(int pointSize);

// Gives `dialog` a template's frame: its font, title, a fixed client size of
// `width` x `height` dialog units, a caption with a system menu and a close
// button but neither minimise nor maximise. Returns the units of that font.
DialogUnits ApplyTemplateFrame(QDialog& dialog, int pointSize, const QString& title, int width, int height);

}  // namespace orvek
