#include "journal_command.h"

#include "codec.h"
#include "form_options.h"
#include "journal_record.h"

namespace orvek::cli {

std::unique_ptr<journal::Journal> OpenJournal(const Context& context, bool byDefault) {
    const auto named = context.options.Value(option::kJournal.name);
    if (!named && !byDefault) return nullptr;
    const std::filesystem::path path =
        named ? Utf8Path(*named) : context.environment.settingsDirectory / "TestOrvek_journal.db";
    journal::OpenNote note;
    auto opened = journal::Journal::Open(path, &note);
    if (auto* error = std::get_if<std::string>(&opened)) throw UsageError{"journal " + *error};
    if (!note.text.empty()) context.err << "testorvek-cli: " << note.text << '\n';
    return std::move(std::get<std::unique_ptr<journal::Journal>>(opened));
}

void KeepInJournal(sets::RunHooks& hooks, journal::Journal* journal, const std::string& setName, std::ostream& err) {
    if (journal == nullptr) return;
    auto began = std::make_shared<std::int64_t>(0);
    hooks.onStart = [began, before = hooks.onStart](const sets::SetRequest& request, std::size_t index) {
        *began = journal::NowMs();
        if (before) before(request, index);
    };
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
