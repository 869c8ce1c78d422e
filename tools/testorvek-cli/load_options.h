// What load and export-locust share: the terminals and the source of their
// requests, and the reading of their numbers.
#pragma once

#include "testorvek-cli/command.h"
#include "testorvek-cli/load_command.h"

namespace orvek::cli {

extern const DeclaredOption kTerminals, kRate, kConcurrency, kDuration, kRequests, kThreads, kLoadTimeout;

// A set's requests (the one FILE argument), or a family's samples, with the
// form's layers below the command line.
LoadSource SourceFrom(const Context& context);

}  // namespace orvek::cli
