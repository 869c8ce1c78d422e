/*
 * Lists the places a journal may live, the program folder first and then a per-user data folder,
 * and opens the first that accepts one. OpenFirstOf walks the list in order, making each parent
 * folder, and gathers each refusal's reason so the returned note explains why earlier places were
 * passed over.
 */
#include "journal/journal_places.h"

#include <cstdlib>
#include <system_error>

#include "codec/codec.h"

namespace orvek::journal {
namespace {

std::filesystem::path ApplicationData() {
#ifdef _WIN32
    // Read as UTF-16: the user's folder may be named in any language.
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != 0) {
        return std::filesystem::path(local) / "TestOrvek";
    }
    return {};
#else
    // Only an absolute XDG_DATA_HOME counts; an unset, empty or relative one falls through to
    // HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::filesystem::path(data) / "TestOrvek";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::filesystem::path(home) / ".local" / "share" / "TestOrvek";
    }
    return {};
#endif
}

}  // namespace

std::vector<std::filesystem::path> JournalPlaces(const std::filesystem::path& programDirectory) {
    std::vector<std::filesystem::path> places{programDirectory / kJournalFileName};
    // An empty path means no data folder could be told, so the list then holds only the program
    // folder.
    if (const std::filesystem::path data = ApplicationData(); !data.empty()) places.push_back(data / kJournalFileName);
    return places;
}

OpenedJournal OpenFirstOf(const std::vector<std::filesystem::path>& places) {
    OpenedJournal opened;
    std::string refusals;
    for (const std::filesystem::path& path : places) {
        std::error_code made;
        // A failure to make the folder is not checked here; only Journal::Open's result decides
        // whether this place is used.
        std::filesystem::create_directories(path.parent_path(), made);
        OpenNote note;
        auto result = Journal::Open(path, &note);
        if (result) {
            opened.journal = std::move(*result);
            opened.path = path;
            // A place refused before this one is said with where the journal went instead.
            if (!refusals.empty()) {
                opened.note = "the journal is kept in " + PathUtf8(path) + " (" + refusals + ")";
                if (!note.text.empty()) opened.note += "; ";
            }
            opened.note += note.text;
            return opened;
        }
        if (!refusals.empty()) refusals += "; ";
        refusals += result.error().reason;
    }
    // None opened: journal stays null and the note joins every place's reason with "; ".
    opened.note = refusals;
    return opened;
}

}  // namespace orvek::journal
