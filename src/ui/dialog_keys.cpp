/*
 * Maps a key event to a KeyMeaning: Alt combinations are left to the system, then Ctrl shortcuts
 * and F1, then Enter, Down and Up.
 */
#include "ui/dialog_keys.h"

#include <QKeyEvent>

namespace orvek {

KeyMeaning MeaningOf(const QKeyEvent& key, bool focused, bool multiLine) {
    // Checked before Ctrl, so Ctrl+Alt+Enter is not a send.
    if (key.modifiers() & Qt::AltModifier) return KeyMeaning::kNotOurs;  // a system key
    const bool control = (key.modifiers() & Qt::ControlModifier) != 0;
    if (control && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) return KeyMeaning::kSend;
    if (control && key.key() == Qt::Key_T) return KeyMeaning::kTreat;
    if (key.key() == Qt::Key_F1) return KeyMeaning::kShowCodes;
    switch (key.key()) {
        case Qt::Key_Escape: return KeyMeaning::kSwallowed;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            if (!focused) return KeyMeaning::kSwallowed;
            if (multiLine) return KeyMeaning::kNotOurs;
            // Down shares this case, so Shift+Down also moves back a stop.
            return key.modifiers() & Qt::ShiftModifier ? KeyMeaning::kPreviousStop : KeyMeaning::kNextStop;
        case Qt::Key_Up:
            if (!focused) return KeyMeaning::kSwallowed;
            return multiLine ? KeyMeaning::kNotOurs : KeyMeaning::kUpThenBack;
        default: return KeyMeaning::kNotOurs;
    }
}

}  // namespace orvek
