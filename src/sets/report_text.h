// Text for the files a run leaves: the escaping of XML, JSON and TOML, and
// writing report files named by UTF-8 paths.
#pragma once

#include <string>
#include <string_view>

namespace orvek {

// UTF-8 text for XML 1.0 content or attributes (the controls XML cannot hold left out).
std::string XmlText(std::string_view utf8);
// A JSON string, quotes included.
std::string JsonText(std::string_view utf8);
// A TOML basic string, quotes included, every control character escaped.
std::string TomlText(std::string_view utf8);

// Whether the file can be opened for writing (it is created when missing,
// its contents kept): asked before anything is sent, since every request
// changes the platform's state.
bool CanWrite(const std::string& utf8Path);
// Replaces the file's contents; false when they cannot all be written.
bool WriteTextFile(const std::string& utf8Path, std::string_view text);

}  // namespace orvek
