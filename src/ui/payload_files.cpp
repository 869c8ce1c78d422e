/*
 * Connects the payload edit to the core's payload-file reader and writer, converting between the
 * edit's text and code page 936 bytes.
 */
#include "ui/payload_files.h"

#include <QDir>

#include "codec/codec.h"
#include "request/input_files.h"
#include "ui/gbk_qt.h"

namespace orvek {

std::variant<OpenedPayload, QString> OpenPayload(const QString& name) {
    const auto read = ReadPayloadFile(Utf8Path(name.toStdString()));
    if (const auto* error = read.failed()) return QString::fromStdString(error->reason);
    const PayloadFile& file = (*read);
    QString status = QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(name),
                                                   file.utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK"));
    // Empty files and files ending in half a character are still opened; only the status line
    // notes them.
    if (file.payload.empty()) status += QStringLiteral(" 空文件 (empty)");
    if (file.endsInHalfCharacter) status += QStringLiteral(" 末尾有半个汉字 (ends in half a character)");
    return OpenedPayload{ToEditText(file.payload), status};
}

bool SavePayload(const QString& name, const QString& editText) {
    // The whole edit is converted with FromEditText before writing; the result only says whether
    // the write succeeded.
    return WritePayloadFile(Utf8Path(name.toStdString()), FromEditText(editText).view());
}

}  // namespace orvek
