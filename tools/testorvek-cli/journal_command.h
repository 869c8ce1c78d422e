// The journal for the command line: the one --journal FILE names, or the
// window's beside the program.
#pragma once

#include <memory>

#include "command.h"
#include "journal.h"
#include "set_runner.h"

namespace orvek::cli {

// The journal --journal names, or (when `byDefault`) the window's; nullptr
// when neither is asked for. A journal that cannot be had is a usage error;
// one set aside is told on the error stream.
std::unique_ptr<journal::Journal> OpenJournal(const Context& context, bool byDefault);

// Makes `hooks` also keep each request a set run sends in `journal` (when
// there is one), with the set's name; what it does already stays.
void KeepInJournal(sets::RunHooks& hooks, journal::Journal* journal, const std::string& setName, std::ostream& err);

}  // namespace orvek::cli
