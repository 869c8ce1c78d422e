#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <iostream>

#include "cli.h"
#include "settings.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    std::signal(SIGPIPE, SIG_IGN);
    orvek::cli::Environment environment;
    environment.settingsDirectory = orvek::ExecutableDirectory();
    environment.stdoutIsTerminal = isatty(STDOUT_FILENO) != 0;
    environment.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
    // A reader whose own code page is 936 gets the bytes as they are; anyone
    // else (UTF-8, or plain ASCII) is better served by UTF-8.
    const char* codeset = nl_langinfo(CODESET);
    environment.utf8Output = !(std::strcmp(codeset, "GBK") == 0 || std::strcmp(codeset, "GB18030") == 0 ||
                               std::strcmp(codeset, "GB2312") == 0 || std::strcmp(codeset, "CP936") == 0);
    return orvek::cli::Run(argc, argv, std::cout, std::cerr, environment);
}
