// What the command-line runner needs of the system it runs on: its
// arguments as UTF-8, byte-exact output, and how to show the program's texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvek::cli {

struct Console {
    std::vector<std::string> arguments;  // UTF-8, the program's name first
    bool stdoutIsTerminal = false;
    bool stderrIsTerminal = false;
    // False where the reader's own code page is 936: the bytes go out as they are.
    bool utf8Output = true;
    std::optional<std::string> keyVariable;  // TESTORVEK_KEY, UTF-8
};

// Sets the standard streams up (binary on Windows, where text mode would
// turn every LF of a payload into CR LF) and reads the command line.
Console OpenConsole(int argc, char** argv);

}  // namespace orvek::cli
