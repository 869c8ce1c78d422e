/*
 * Opens the journal a command writes to and connects it to set runs. OpenJournal resolves
 * --journal or the default places, and OpenJournalWriter wraps that journal only when --journal is
 * given. KeepInJournal chains a hook that hands each kept exchange to the writer, and
 * FinishJournal flushes the writer, reports its notes and refusals, and destroys it.
 */
#include "testorvek-cli/journal_command.h"

#include "codec/codec.h"
#include "journal/journal_places.h"
#include "journal/journal_record.h"
#include "results/progress_log.h"
#include "testorvek-cli/form_options.h"

namespace orvek::cli {

std::unique_ptr<journal::Journal> OpenJournal(const Context& context, bool byDefault) {
    const auto named = context.options.Value(option::kJournal.name);
    if (!named && !byDefault) return nullptr;
    // The window's by the window's rule: beside the program, or in the
    // user's application data where that folder cannot take it.
    journal::OpenedJournal opened = journal::OpenFirstOf(
        named ? std::vector{Utf8Path(*named)} : journal::JournalPlaces(context.environment.settingsDirectory));
    // With no journal, note carries the reason after "journal "; a journal that comes with a note
    // is still used, and the note is only printed.
    if (!opened.journal) throw UsageError{"journal " + opened.note};
    if (!opened.note.empty()) context.err << "testorvek-cli: " << opened.note << '\n';
    return std::move(opened.journal);
}

std::unique_ptr<journal::JournalWriter> OpenJournalWriter(const Context& context) {
    // byDefault is false, so a writer exists only when --journal names a file.
    std::unique_ptr<journal::Journal> journal = OpenJournal(context, false);
    if (!journal) return nullptr;
    auto writer = std::make_unique<journal::JournalWriter>(std::move(journal));
    writer->IndexWhenIdle(false);  // the window, or journal search, catches up
    return writer;
}

void KeepInJournal(sets::RunHooks& hooks, journal::JournalWriter* writer, const std::string& setName) {
    if (writer == nullptr) return;
    // The earlier onKept is captured and called after the add, with the exchange as it came rather
    // than the renamed copy. writer is a raw pointer and must outlive these hooks.
    hooks.onKept = [writer, setName, before = hooks.onKept](const KeptExchange& kept) {
        KeptExchange named = kept;
        named.setName = Utf8Text(setName);
        writer->Add(std::move(named));
        if (before) before(kept);
    };
}

void FinishJournal(std::unique_ptr<journal::JournalWriter>& writer, std::ostream& err) {
    if (!writer) return;
    writer->Flush();
    for (const std::string& note : writer->notes()) err << "testorvek-cli: " << note << '\n';
    if (const std::size_t refused = writer->failures(); refused > 0) {
        err << "testorvek-cli: the journal did not keep " << refused << (refused == 1 ? " exchange: " : " exchanges: ")
            << writer->lastError() << '\n';
    }
    writer.reset();
}

}  // namespace orvek::cli
