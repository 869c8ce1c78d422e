#include <windows.h>
// shellapi.h needs windows.h before it.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "testorvek-cli/console.h"
#include "testorvek-cli/line_buffer.h"

namespace orvek::cli {
namespace {

std::string ToUtf8(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes - 1));
    return text;
}

bool IsConsole(FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

// A console is written in UTF-16, whole lines at a time, whatever its code
// page: converting single bytes, it would show each half of a Chinese
// character as "?".
// The buffer is never freed: std::cout and std::cerr flush into it while the
// program ends, after every static object is gone (freed, it was called
// through a dangling pointer, and the program crashed on its way out).
void WriteToConsole(std::ostream& stream, FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    auto* buffer = new LineBuffer([handle](std::string_view bytes) {
        const std::u16string text = ConsoleText(bytes);
        DWORD written = 0;
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    });
    stream.flush();
    stream.rdbuf(buffer);
}

}  // namespace

Console OpenConsole(int argc, char** argv) {
    Console console;
    // The narrow arguments are in the ANSI code page, which cannot hold every
    // Chinese character; the wide command line can.
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) console.arguments.push_back(ToUtf8(wide[i]));
        LocalFree(wide);
    } else {
        console.arguments.assign(argv, argv + argc);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    console.stdoutIsTerminal = IsConsole(stdout);
    console.stderrIsTerminal = IsConsole(stderr);
    // To a console the texts go as UTF-16 (its code page left as found);
    // redirected, as UTF-8, or as code page 936 where that is the system's.
    console.utf8Output = console.stdoutIsTerminal || GetACP() != 936;
    if (console.stdoutIsTerminal) WriteToConsole(std::cout, stdout);
    if (console.stderrIsTerminal) WriteToConsole(std::cerr, stderr);
    wchar_t key[1024];
    const DWORD length = GetEnvironmentVariableW(L"TESTORVEK_KEY", key, 1024);
    if (length > 0 && length < 1024) console.keyVariable = ToUtf8(key);
    return console;
}

}  // namespace orvek::cli
