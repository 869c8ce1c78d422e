// The window's payload files: "打开数据..." reads one by the one payload-file
// reader of the core, "保存数据..." writes the payload in code page 936.
#pragma once

#include <QString>
#include <variant>

namespace orvek {

// What "打开数据..." found: the payload as the edit shows it, and the status
// line's words (the file and its encoding).
struct OpenedPayload {
    QString editText;
    QString status;
};

// The payload of the file `name`, or why it was not taken (UTF-8 words
// naming the file).
std::variant<OpenedPayload, QString> OpenPayload(const QString& name);
// The edit's text written in code page 936; false when it cannot be written.
bool SavePayload(const QString& name, const QString& editText);

}  // namespace orvek
