#include "journal_command.h"

#include "codec.h"
#include "form_options.h"
#include "journal_places.h"
#include "journal_record.h"

namespace orvek::cli {

std::unique_ptr<journal::Journal> OpenJournal(const Context& context, bool byDefault) {
    const auto named = context.options.Value(option::kJournal.name);
    if (!named && !byDefault) return nullptr;
    // The window's by the window's rule: beside the program, or in the
    // user's application data where that folder cannot take it.
    journal::OpenedJournal opened = journal::OpenFirstOf(
        named ? std::vector{Utf8Path(*named)} : journal::JournalPlaces(context.environment.settingsDirectory));
    if (!opened.journal) throw UsageError{"journal " + opened.note};
    if (!opened.note.empty()) context.err << "testorvek-cli: " << opened.note << '\n';
    return std::move(opened.journal);
}

void KeepInJournal(sets::RunHooks& hooks, journal::Journal* journal, const std::string& setName, std::ostream& err) {
    if (journal == nullptr) return;
    auto began = std::make_shared<std::int64_t>(0);
    hooks.onStart = [began, before = hooks.onStart](const sets::SetRequest& request, std::size_t index) {
        *began = journal::NowMs();
        if (before) before(request, index);
    };
    // Kept before anything is said of it, so that a run killed at any moment
    // has kept every exchange it reported.
    hooks.onResult = [=, &err, before = hooks.onResult](const sets::StepResult& result) {
        if (result.sent) {
            journal::Record record = journal::RecordOf(result.form, Utf8ToGbkText(result.request->name), result.exchange, *began);
            record.setName = setName;
            record.requestName = result.request->name;
            std::string error;
            if (journal->Add(record, &error) == 0) err << "testorvek-cli: the journal did not keep this exchange: " << error << '\n';
        }
        if (before) before(result);
    };
}

}  // namespace orvek::cli
