/*
 * Converts between QString and code page 936 bytes by way of UTF-8, and between the LF text of
 * edits and the form's CR LF texts.
 */
#include "ui/gbk_qt.h"

#include "codec/codec.h"

namespace orvek {

GbkText ToGbk(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return ToGbk(Utf8Text(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

QString FromGbk(const GbkText& gbk) { return QString::fromStdString(ToUtf8(gbk).bytes()); }

QString FromGbk(std::string_view gbk) { return QString::fromStdString(GbkToUtf8Text(gbk)); }

QString ToEditText(const GbkText& gbk) {
    QString text = FromGbk(gbk);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

GbkText FromEditText(const QString& text) {
    QString withCrLf = text;
    withCrLf.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // CR LF is folded to LF first, so the next step does not turn it into CR CR LF. For example,
    // "a\nb" ends as 4 bytes.
    withCrLf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    withCrLf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToGbk(withCrLf);
}

std::size_t FormBytes(const QString& text) { return FromEditText(text).size(); }

}  // namespace orvek
