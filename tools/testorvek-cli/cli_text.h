// Text for the command line's outputs: the system's code page 936 shown to
// a UTF-8 reader, the escaping of JUnit XML, JSON and TOML, and report files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvek::cli {

// For a UTF-8 reader: converted, CR LF as LF. Otherwise the bytes as they are.
std::string OutputText(std::string_view gbk, bool utf8);
// A stage's log lines (code page 936) for the output, one a line, each after
// the milliseconds since the exchange began when `stamped` (on a terminal).
std::string StageLines(const std::vector<std::string>& gbkLines, long long ms, bool stamped, bool utf8);
// UTF-8 text for XML 1.0 content or attributes (the controls XML cannot hold left out).
std::string XmlText(std::string_view utf8);
// A JSON string, quotes included.
std::string JsonText(std::string_view utf8);
// A TOML basic string, quotes included, every control character escaped.
std::string TomlText(std::string_view utf8);

// Report files, named by UTF-8 paths. Whether the file can be opened for
// writing (it is created when missing, its contents kept): asked before
// anything is sent, since every request changes the platform's state.
bool CanWrite(const std::string& utf8Path);
// Replaces the file's contents; false when they cannot all be written.
bool WriteTextFile(const std::string& utf8Path, std::string_view text);

}  // namespace orvek::cli
