/*
 * Routes every message and yes/no question either to an installed interceptor or to a modal
 * QMessageBox captioned with the application name. The interceptor and the canned answer live in
 * function-local statics, created on first use.
 */
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace orvek {
namespace {

MessageInterceptor& Interceptor() {
    static MessageInterceptor interceptor;
    return interceptor;
}

bool& InterceptedAnswer() {
    // The answer is Yes until SetQuestionAnswer changes it.
    static bool yes = true;
    return yes;
}

}  // namespace

void SetMessageInterceptor(MessageInterceptor interceptor) { Interceptor() = std::move(interceptor); }

void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) {
    // While an interceptor is set it takes every message and no box is shown.
    if (Interceptor()) {
        Interceptor()(owner, text, icon);
        return;
    }
    QMessageBox box(icon == MessageIcon::kWarning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace orvek

namespace orvek {

void SetQuestionAnswer(bool yes) { InterceptedAnswer() = yes; }

bool AskYesNo(QWidget* owner, const QString& text) {
    if (Interceptor()) {
        Interceptor()(owner, text, MessageIcon::kQuestion);
        // The question is still passed to the interceptor, so a test sees its text.
        return InterceptedAnswer();
    }
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace orvek
