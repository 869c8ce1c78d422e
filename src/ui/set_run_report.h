// What a set run in the window leaves besides each request's log: the
// summary, the comparison with the set's baseline (NAME.baseline.toml beside
// NAME.toml, as `testorvek-cli run NAME.toml --save-baseline
// NAME.baseline.toml` writes it) when there is one, and an HTML report to
// open in the user's browser.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "sets/set_runner.h"

namespace orvek {

struct SetRunEnding {
    std::vector<std::string> lines;  // code page 936: for the log, after the last request's
    std::string tally;               // code page 936: for the status line
    std::string report;              // UTF-8: the HTML report written, empty when none could be
};

// The baseline a set is compared with, whether or not it is there.
std::filesystem::path BaselineBeside(const std::filesystem::path& setFile);

// The end of `run` (stopped after `started` requests had begun): its
// summary, and unless stopped, the comparison with its baseline and the
// report, written to a file of its own in the temporary folder.
SetRunEnding EndSetRun(const sets::SetRun& run, bool stopped, std::size_t started);

}  // namespace orvek
