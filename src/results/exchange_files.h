// A kept exchange saved as files a tester names: its log, its exact request
// (replayable) and its exact answer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "codec/result.h"
#include "results/kept_exchange.h"

namespace orvek {

// Writes NAME.log.txt (the log, code page 936), NAME.request (the exact
// request, replayable with `testorvek-cli replay NAME.request`) and NAME.response
// (the exact answer) beside each other; the error names a file that cannot
// be written.
// A symbolic link in any of the three places is refused, never followed.
Done SaveExchange(const KeptExchange& entry, const std::filesystem::path& name);
// Those of the three files that are there already (a save would replace them).
std::vector<std::filesystem::path> ExistingExchangeFiles(const std::filesystem::path& name);

}  // namespace orvek
