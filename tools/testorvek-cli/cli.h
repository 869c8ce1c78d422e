// testorvek-cli: the dialog's tests from a script or a CI job.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "run/exit_status.h"

namespace orvek::cli {

// Exit statuses: exit_status.h.

struct Environment {
    std::filesystem::path settingsDirectory;  // where "TestOrvek_pda.ini" is looked for
    bool stdoutIsTerminal = false;            // stage lines get their times, tables their progress
    bool stderrIsTerminal = false;
    bool utf8Output = true;  // show the system's code page 936 texts converted to UTF-8
    // TESTORVEK_KEY (UTF-8): the signing key, kept out of the command line
    // that every user of the machine can see.
    std::optional<std::string> keyVariable;
};

// Runs one command line; returns the exit status.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const Environment& environment);

}  // namespace orvek::cli
