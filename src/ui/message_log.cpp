#include "ui/message_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "ui/gbk_qt.h"

namespace orvek {

void ShowLogText(QPlainTextEdit* edit, std::string_view gbk) {
    // The edit shows lines; a lone CR (the end of a stored response header)
    // has no picture of its own.
    QString shown = FromGbk(gbk);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.remove(QLatin1Char('\r'));
    // The newest lines stay in sight, unless the user has scrolled up to
    // read: then the view stays where it was.
    QScrollBar* bar = edit->verticalScrollBar();
    const bool followEnd = bar->value() >= bar->maximum() || edit->toPlainText().isEmpty();
    const int kept = bar->value();
    edit->setPlainText(shown);
    if (followEnd) {
        edit->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(kept);
    }
}

}  // namespace orvek
