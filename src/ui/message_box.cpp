#include "message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace orvek {
namespace {

MessageInterceptor& Interceptor() {
    static MessageInterceptor interceptor;
    return interceptor;
}

}  // namespace

void SetMessageInterceptor(MessageInterceptor interceptor) { Interceptor() = std::move(interceptor); }

void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) {
    if (Interceptor()) {
        Interceptor()(owner, text, icon);
        return;
    }
    QMessageBox box(icon == MessageIcon::kWarning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace orvek
