// The journal for the command line: the one --journal FILE names, or the
// window's beside the program.
#pragma once

#include <memory>

#include "journal/journal.h"
#include "journal/journal_writer.h"
#include "sets/set_runner.h"
#include "testorvek-cli/command.h"

namespace orvek::cli {

// The journal --journal names, or (when `byDefault`) the window's; nullptr
// when neither is asked for. A journal that cannot be had is a usage error;
// one set aside is told on the error stream.
std::unique_ptr<journal::Journal> OpenJournal(const Context& context, bool byDefault);

// The same journal written on a thread of its own, for runs of many requests
// (nullptr when none is asked for): the run never waits on the disk.
std::unique_ptr<journal::JournalWriter> OpenJournalWriter(const Context& context);

// Makes `hooks` also keep each request a set run sends in `writer` (when
// there is one), with the set's name; what it does already stays. The
// writer keeps what it is handed within a few dozen milliseconds, so a run
// killed loses only the exchanges of its last moments.
void KeepInJournal(sets::RunHooks& hooks, journal::JournalWriter* writer, const std::string& setName);

// Writes what is still queued and says what the journal refused.
void FinishJournal(std::unique_ptr<journal::JournalWriter>& writer, std::ostream& err);

}  // namespace orvek::cli
