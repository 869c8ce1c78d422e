// The window's controls as its template places them (template order is the
// tab order), the additions around the template, and how they follow a
// larger window.
#pragma once

#include <QRect>
#include <QSize>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "request/assembly.h"

class QButtonGroup;
class QDialog;
class QLabel;
class QObject;
class QWidget;

namespace orvek {

class DialogLayout {
public:
    // Builds every control on `dialog` and sizes it; each control with an id
    // gets `keyFilter` as its event filter, and the display controls their colours.
    void Build(QDialog& dialog, QObject* keyFilter);
    // The control with a template id (1000-1025, or 1 for Close); nullptr for another.
    QWidget* control(int id) const;
    // The control that holds a field of the form.
    QWidget* ControlOf(FormField field) const;
    // The hidden "字符集(Page Code):" label.
    QLabel* charsetLabel() const { return charsetLabel_; }
    // The radio buttons with these ids as one exclusive group, numbered from 0.
    QButtonGroup* Group(QObject* owner, std::initializer_list<int> ids) const;
    // Checks the group's member `position`; a value outside the group leaves none checked.
    static void Check(QButtonGroup* group, int position);
    // Where the window goes at start: the size and place it was last left at
    // (`last`: its frame's top left and its client area's size), made to fit
    // the work area of the screen it is on now, which may have shrunk;
    // without one, the template's size or as much as the screen holds (the
    // first size, before the window system places it). The same kind of rect.
    QRect StartGeometry(const QWidget& dialog, std::optional<QRect> last) const;
    // What is kept of the window at its end: its frame's top left and its
    // client area's size, those of its normal state when maximised.
    static QRect KeptGeometry(const QWidget& dialog);
    // Puts the window where it was last (FileFolders::Geometry), maximised again if it was.
    void Restore(QWidget& dialog, const std::optional<std::pair<QRect, bool>>& last) const;
    // Places the controls that follow the window's size for a client area of `size`.
    void Fit(QSize size);

private:
    // Controls that follow the window's size, with where the template put
    // them and how they follow (dialog_layout.cpp).
    struct Placed {
        QWidget* widget;
        QRect base;
        double moveX, moveY, growX, growY;  // shares of the extra width and height
        double moveUp, shrink;              // shares of the missing height
    };
    std::map<int, QWidget*> controls_;
    std::vector<Placed> anchors_;
    QSize baseSize_;
    QLabel* charsetLabel_ = nullptr;
};

}  // namespace orvek
