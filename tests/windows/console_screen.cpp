// Runs a command in a console of its own and writes what that console's
// screen shows, as UTF-8, to a file: what a user would read, not what the
// program wrote. First line: the console's output code page and the
// system's ANSI code page, which tell whether the locale is really Chinese.
//
//   console_screen OUT.txt PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The command line after our own first two arguments, as it was given.
std::wstring CommandAfterTwoArguments() {
    const wchar_t* line = GetCommandLineW();
    for (int skipped = 0; skipped < 2; ++skipped) {
        bool quoted = false;
        while (*line == L' ' || *line == L'\t') ++line;
        for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
            if (*line == L'"') quoted = !quoted;
        }
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 64;
    FreeConsole();
    if (!AllocConsole()) return 3;
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return 3;
    // Room for every line the command writes, so that none scrolls away.
    SetConsoleScreenBufferSize(screen, COORD{100, 2000});

    std::wstring command = CommandAfterTwoArguments();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return 4;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) return 3;
    FILE* out = _wfopen(argv[1], L"wb");
    if (out == nullptr) return 2;
    std::fprintf(out, "console %u ansi %u exit %lu\n", GetConsoleOutputCP(), GetACP(), status);
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
        std::wstring line(row.data(), read);
        line.erase(line.find_last_not_of(L' ') + 1);
        const std::string text = Utf8(line.data(), static_cast<int>(line.size())) + "\n";
        std::fwrite(text.data(), 1, text.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
