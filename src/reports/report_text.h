// Text for the files a run leaves: the escaping of XML, JSON and TOML, and
// writing report files named by UTF-8 paths.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvek {

// A byte shown as its value: "\x1B".
std::string ShownByte(unsigned char byte);

// Text as UTF-8 that any reader takes: a byte that starts no well-formed
// UTF-8 sequence (a file name in another encoding) is shown as its bytes,
// "\xC5"; U+FFFE and U+FFFF become U+FFFD; with `escapeControls`, control
// characters are shown as "\x1B" too (for a terminal), line feeds and tabs
// among them unless `keepLineBreaks` (for one line: a comment in generated
// code).
std::string ShownAsUtf8(std::string_view bytes, bool escapeControls, bool keepLineBreaks = true);

// Text for XML 1.0 content or attributes: well-formed whatever it holds (the
// controls XML cannot hold shown as their bytes).
std::string XmlText(std::string_view text);
// A JSON string, quotes included, valid whatever the text holds.
std::string JsonText(std::string_view utf8);
// A TOML basic string, quotes included, every control character escaped.
std::string TomlText(std::string_view utf8);

// Whether the file can be opened for writing (it is created when missing,
// its contents kept): asked before anything is sent, since every request
// changes the platform's state.
bool CanWrite(const std::string& utf8Path);
// Replaces the file's contents; false when they cannot all be written.
bool WriteTextFile(const std::string& utf8Path, std::string_view text);
// The same for a text in pieces, written one after another.
bool WriteTextFile(const std::string& utf8Path, std::span<const std::string_view> pieces);

}  // namespace orvek
