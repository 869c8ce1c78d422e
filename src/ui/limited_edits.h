// Edits whose input limit counts code page 936 bytes, so that a Chinese
// character uses two of them, as the form's limits are meant.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>
#include <cstddef>

namespace orvek {

class GbkLimitValidator : public QValidator {
public:
    explicit GbkLimitValidator(QObject* parent) : QValidator(parent) {}
    void setLimit(std::size_t limit) { limit_ = limit; }
    std::size_t limit() const { return limit_; }
    State validate(QString& input, int& position) const override;

private:
    std::size_t limit_ = 0;  // 0: no limit
};

// A single-line edit with a byte limit on what the user types or pastes.
class LimitedLineEdit : public QLineEdit {
public:
    explicit LimitedLineEdit(QWidget* parent);
    void setByteLimit(std::size_t limit) { validator_->setLimit(limit); }
    std::size_t byteLimit() const { return validator_->limit(); }

private:
    GbkLimitValidator* validator_;
};

// A multi-line edit that refuses typing beyond its byte limit and cuts a
// paste to the room that is left.
class LimitedPlainTextEdit : public QPlainTextEdit {
public:
    explicit LimitedPlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}
    void setByteLimit(std::size_t limit) { limit_ = limit; }
    std::size_t byteLimit() const { return limit_; }
    // Puts `text` in place of everything as one step that Ctrl+Z takes back,
    // so that a sample over an edited payload does not lose the edit.
    void ReplaceAll(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Bytes free once the selection (which an insertion replaces) is gone.
    std::size_t Room() const;
    // The longest start of `text` that fits into `room` bytes.
    QString Fit(const QString& text, std::size_t room) const;

    std::size_t limit_ = 0;  // 0: no limit
};

}  // namespace orvek
