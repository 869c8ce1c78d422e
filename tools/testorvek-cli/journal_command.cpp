#include "journal_command.h"

#include "codec.h"
#include "form_options.h"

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

}  // namespace orvek::cli
