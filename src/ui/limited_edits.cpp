/*
 * Enforces byte limits, counted by FormBytes, on the form's edits. The line edit uses a validator
 * that rejects any text over the limit. The plain-text edit instead intercepts typed keys,
 * input-method commits and pastes. Room gives the bytes left once the selection is replaced, and
 * Fit cuts incoming text to that room. A limit of 0 turns every check off.
 */
#include "ui/limited_edits.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include "ui/gbk_qt.h"

namespace orvek {

QValidator::State GbkLimitValidator::validate(QString& input, int&) const {
    // Any edit that would leave the text over the limit is Invalid, so the line edit refuses the
    // whole keystroke or paste rather than cutting it.
    if (limit_ == 0 || FormBytes(input) <= limit_) return Acceptable;
    return Invalid;
}

LimitedLineEdit::LimitedLineEdit(QWidget* parent) : QLineEdit(parent), validator_(new GbkLimitValidator(this)) {
    setValidator(validator_);
}

std::size_t LimitedPlainTextEdit::Room() const {
    if (limit_ == 0) return SIZE_MAX;
    // The selection's bytes are taken off because an insertion replaces it; e.g. limit 10 and 8
    // bytes of text with a 2-byte selection: used is 6, room is 4.
    const std::size_t used = FormBytes(toPlainText()) - FormBytes(textCursor().selectedText());
    // The guard keeps the unsigned subtraction from wrapping when the text already holds the limit
    // or more.
    return used >= limit_ ? 0 : limit_ - used;
}

QString LimitedPlainTextEdit::Fit(const QString& text, std::size_t room) const {
    if (FormBytes(text) <= room) return text;
    // Characters are added one at a time; a surrogate pair stays whole.
    QString fitted;
    std::size_t used = 0;
    for (int i = 0; i < text.size();) {
        // A high surrogate with nothing after it is taken as a unit of one.
        const int width = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const std::size_t bytes = FormBytes(text.mid(i, width));
        // Fitting stops at the first character that does not fit, so the result is always a start
        // of `text`; e.g. room 3 and two 2-byte characters keeps only the first.
        if (used + bytes > room) break;
        fitted += text.mid(i, width);
        used += bytes;
        i += width;
    }
    return fitted;
}

void LimitedPlainTextEdit::keyPressEvent(QKeyEvent* event) {
    // Read-only edits and edits without a limit pass every key straight through.
    if (!isReadOnly() && limit_ != 0) {
        QString typed = event->text();
        // Return and Enter are counted as the line break they insert.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) typed = QStringLiteral("\n");
        // Only printable text, a line break or a tab counts as an insertion; keys without
        // printable text, such as arrows or Backspace, are never refused.
        const bool inserts = (!typed.isEmpty() && typed.at(0).isPrint()) || typed == QStringLiteral("\n") ||
                             typed == QStringLiteral("\t");
        // Ctrl and Alt combinations are shortcuts, not typing, so they pass even when there is no
        // room.
        if (inserts && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            FormBytes(typed) > Room()) {
            // The key is consumed with a beep and nothing is inserted.
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LimitedPlainTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text is limited; the preedit shown during composition passes untouched.
    if (limit_ != 0 && !event->commitString().isEmpty()) {
        const QString fitted = Fit(event->commitString(), Room());
        if (fitted != event->commitString()) {
            // A new event carries the cut commit string, keeping the original's preedit,
            // attributes and replacement range.
            QInputMethodEvent cut(event->preeditString(), event->attributes());
            cut.setCommitString(fitted, event->replacementStart(), event->replacementLength());
            QPlainTextEdit::inputMethodEvent(&cut);
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void LimitedPlainTextEdit::insertFromMimeData(const QMimeData* source) {
    // Without a limit, or for data without text, the base class handles the paste or drop.
    if (limit_ == 0 || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString fitted = Fit(source->text(), Room());
    // When nothing fits, the paste is dropped, with a beep only if there was text to refuse.
    if (fitted.isEmpty()) {
        if (!source->text().isEmpty()) QApplication::beep();
        return;
    }
    // Inserting through the edit's cursor replaces the selection, which Room has already
    // discounted.
    textCursor().insertText(fitted);
    ensureCursorVisible();
}

void LimitedPlainTextEdit::ReplaceAll(const QString& text) {
    // For the same text no edit step is added, so the undo history and the cursor stay as they
    // are.
    if (toPlainText() == text) return;
    QTextCursor cursor(document());
    // The edit block makes selecting and replacing the whole document a single undo step.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);  // as a new text is shown: from its start
}

}  // namespace orvek
