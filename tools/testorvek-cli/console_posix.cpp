#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "testorvek-cli/console.h"

namespace orvek::cli {

Console OpenConsole(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    // A server that closes early must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    Console console;
    console.arguments.assign(argv, argv + argc);
    console.stdoutIsTerminal = isatty(STDOUT_FILENO) != 0;
    console.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
    // A reader whose own code page is 936 gets the bytes as they are; anyone
    // else (UTF-8, or plain ASCII) is better served by UTF-8.
    const char* codeset = nl_langinfo(CODESET);
    console.utf8Output = !(std::strcmp(codeset, "GBK") == 0 || std::strcmp(codeset, "GB18030") == 0 ||
                           std::strcmp(codeset, "GB2312") == 0 || std::strcmp(codeset, "CP936") == 0);
    if (const char* key = std::getenv("TESTORVEK_KEY")) console.keyVariable = key;
    return console;
}

}  // namespace orvek::cli
