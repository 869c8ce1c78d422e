// Output in whole lines: a console that converts what it is given (Windows'
// WriteConsoleW, from UTF-16) must never see half of a double-byte
// character, which the program's small writes would otherwise hand it.
#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace orvek::cli {

class LineBuffer : public std::streambuf {
public:
    // `sink` gets whole lines (each with its line feed) and, on a flush, what
    // has come since the last one (a progress line ending in CR).
    explicit LineBuffer(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}
    ~LineBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    void TakeLines();

    std::function<void(std::string_view)> sink_;
    std::string pending_;
};

// The text of a line for a console that shows UTF-16: UTF-8 when it reads
// as UTF-8, else code page 936 (--raw, or a console whose code page is 936).
std::u16string ConsoleText(std::string_view bytes);

}  // namespace orvek::cli
