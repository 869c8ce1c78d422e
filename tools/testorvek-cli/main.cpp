/*
 * Process entry point. It opens the console and starts the system socket library before any
 * command can connect. It then hands the console's arguments, terminal flags, key variable and the
 * executable's directory (used as the settings directory) to Run. Afterwards it flushes standard
 * output and shuts the sockets down.
 */
#include <iostream>
#include <vector>

#include "settings/settings.h"
#include "testorvek-cli/cli.h"
#include "testorvek-cli/console.h"
#include "transport/exchange.h"

int main(int argc, char** argv) {
    const orvek::cli::Console console = orvek::cli::OpenConsole(argc, argv);
    // If sockets cannot start, the run ends with the transport-failure status before any argument
    // is read.
    if (!orvek::SocketLibraryStartup()) {
        std::cerr << "testorvek-cli: the system's sockets could not be started\n";
        return orvek::kExitTransportFailure;
    }
    orvek::cli::Environment environment;
    environment.settingsDirectory = orvek::ExecutableDirectory();
    environment.stdoutIsTerminal = console.stdoutIsTerminal;
    environment.stderrIsTerminal = console.stderrIsTerminal;
    environment.utf8Output = console.utf8Output;
    environment.keyVariable = console.keyVariable;
    std::vector<const char*> arguments;
    // These pointers stay valid because console lives until main returns.
    for (const std::string& argument : console.arguments) arguments.push_back(argument.c_str());
    const int status = orvek::cli::Run(static_cast<int>(arguments.size()), arguments.data(), std::cout, std::cerr,
                                       environment);
    // Output is flushed before socket cleanup and return, so nothing buffered is lost.
    std::cout.flush();
    orvek::SocketLibraryCleanup();
    return status;
}
