#include "gbk_qt.h"

#include <vector>

#include "codec.h"

namespace orvek {

std::string ToGbk(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Code page 936 never needs more bytes than UTF-8 for the same text.
    std::vector<char> out(static_cast<std::size_t>(utf8.size()) + 1);
    return Utf8ToGbk(utf8.constData(), out.data(), out.size());
}

QString FromGbk(std::string_view gbk) {
    const std::string text(gbk.substr(0, gbk.find('\0')));
    std::vector<char> out(3 * text.size() + 1);
    return QString::fromUtf8(GbkToUtf8(text.c_str(), out.data(), out.size()));
}

QString ToEditText(std::string_view gbk) {
    QString text = FromGbk(gbk);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

std::string FromEditText(const QString& text) {
    QString withCrLf = text;
    withCrLf.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    withCrLf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    withCrLf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToGbk(withCrLf);
}

std::size_t FormBytes(const QString& text) { return FromEditText(text).size(); }

}  // namespace orvek
