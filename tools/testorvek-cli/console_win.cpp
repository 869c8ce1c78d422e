#include <windows.h>
// shellapi.h needs windows.h before it.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "console.h"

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
    if (console.stdoutIsTerminal) {
        // A Chinese console shows code page 936 as it is; any other is told
        // to show UTF-8.
        console.utf8Output = GetConsoleOutputCP() != 936;
        if (console.utf8Output) SetConsoleOutputCP(CP_UTF8);
    } else {
        console.utf8Output = GetACP() != 936;
    }
    wchar_t key[1024];
    const DWORD length = GetEnvironmentVariableW(L"TESTORVEK_KEY", key, 1024);
    if (length > 0 && length < 1024) console.keyVariable = ToUtf8(key);
    return console;
}

}  // namespace orvek::cli
