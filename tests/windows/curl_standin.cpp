// Stands in for Windows' curl.exe where there is none (Wine): it records the
// arguments its C runtime split from the command line, as curl.exe's own
// runtime splits them, one per line in UTF-8, in the file named by
// CURL_STANDIN_RECORD. What curl does with those arguments is proved on
// Linux with the real curl.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* record = _wgetenv(L"CURL_STANDIN_RECORD");
    if (record == nullptr) return 2;
    FILE* out = _wfopen(record, L"wb");
    if (out == nullptr) return 2;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
        std::fwrite(utf8.data(), 1, utf8.size(), out);
        std::fputc('\n', out);
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
