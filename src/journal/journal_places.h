// Where the window's journal lives: beside the program, as its settings file
// does (a portable tool), or where that folder cannot be written (a program
// folder), in the user's application data. The window and the command line
// find it by the same rule.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace orvek::journal {

inline constexpr char kJournalFileName[] = "TestOrvek_journal.db";

// `programDirectory`/TestOrvek_journal.db, then the one in the user's
// application data (%LOCALAPPDATA%\TestOrvek on Windows, $XDG_DATA_HOME or
// ~/.local/share/TestOrvek elsewhere), when that can be told.
std::vector<std::filesystem::path> JournalPlaces(const std::filesystem::path& programDirectory);

struct OpenedJournal {
    std::unique_ptr<Journal> journal;  // nullptr: none of the places took one
    std::filesystem::path path;
    std::string note;                  // UTF-8: what opening found, or why each place refused
};

// Opens the first of `places` that holds or can make a journal, making its
// folder when missing; when an earlier place refused, the note says where the
// journal went and why.
OpenedJournal OpenFirstOf(const std::vector<std::filesystem::path>& places);

}  // namespace orvek::journal
