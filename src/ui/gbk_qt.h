// Between the controls' Unicode and the form's code page 936 bytes.
#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "codec/text_kinds.h"

namespace orvek {

GbkText ToGbk(const QString& text);
QString FromGbk(const GbkText& gbk);
// Code page 936 bytes kept untyped (a journal record's fields, a table's
// constant texts).
QString FromGbk(std::string_view gbk);

// Multi-line edits show LF; the form's texts carry CR LF, as the platform's
// multi-line edits hand them out. These convert between the two.
QString ToEditText(const GbkText& gbk);
GbkText FromEditText(const QString& text);

// The length of `text` in the form's bytes: code page 936, a line break
// counted as CR LF.
std::size_t FormBytes(const QString& text);

}  // namespace orvek
