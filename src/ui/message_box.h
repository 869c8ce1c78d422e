// Every message box of the program goes through here: an OK button, the
// application's title as caption, owned by the given window. Tests install
// an interceptor so that no modal loop runs.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace orvek {

enum class MessageIcon { kNone, kWarning, kQuestion };

using MessageInterceptor = std::function<void(QWidget* owner, const QString& text, MessageIcon icon)>;

// Replaces the modal box; an empty interceptor restores it.
void SetMessageInterceptor(MessageInterceptor interceptor);

void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon = MessageIcon::kNone);

// A question with Yes and No, Yes the default. Under an interceptor it is
// recorded as a kQuestion message and answered by SetQuestionAnswer's value.
bool AskYesNo(QWidget* owner, const QString& text);
void SetQuestionAnswer(bool yes);

}  // namespace orvek
