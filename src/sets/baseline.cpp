#include "baseline.h"

#include <toml++/toml.h>

#include "codec.h"
#include "input_files.h"
#include "report_text.h"
#include "toml_ascii.h"

namespace orvek::sets {
namespace {

// A baseline of a thousand answers of 64 KiB each, and room.
constexpr std::size_t kBaselineLimit = 256u << 20;

}  // namespace

std::string BaselineText(const Baseline& baseline) {
    std::string text = "# A TestOrvek baseline: " + ShownAsUtf8(baseline.source, true, false) +
                       "\n# Compare a later run with it: testorvek-cli run SET --baseline FILE\nsource = " +
                       TomlText(baseline.source) + "\n";
    for (const BaselineAnswer& answer : baseline.answers) {
        text += "\n[[answer]]\nname = " + TomlText(answer.name) + "\nfamily = " + std::to_string(answer.family) +
                "\nending = " + TomlText(answer.ending) + "\nresponse = \"" + Base64(answer.response) + "\"\n";
    }
    return text;
}

std::variant<Baseline, SetError> LoadBaseline(const std::filesystem::path& file) {
    auto text = ReadTextFile(file, kBaselineLimit);
    if (auto* error = std::get_if<InputFileError>(&text)) return SetError{error->message};
    return ParseBaseline(std::get<std::string>(text), PathUtf8(file));
}

std::variant<Baseline, SetError> ParseBaseline(std::string_view text, const std::string& name) {
    const auto at = [&name](const toml::source_position& where, const std::string& what) {
        return SetError{name + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " + what};
    };
    // Through the same gate as a set's text: toml++ is handed ASCII only,
    // and only what is bounded.
    auto rewritten = ToAsciiToml(text);
    if (const auto* error = std::get_if<TomlTextError>(&rewritten)) {
        return SetError{name + ":" + std::to_string(error->line) + ":" + std::to_string(error->column) + ": " + error->message};
    }
    toml::table document;
    try {
        document = toml::parse(std::get<AsciiToml>(rewritten).text, name);
    } catch (const toml::parse_error& error) {
        return at(error.source().begin, std::string(error.description()));
    }
    Baseline baseline;
    baseline.source = document["source"].value_or(std::string());
    const toml::array* answers = document["answer"].as_array();
    if (answers == nullptr) return SetError{name + ": not a baseline (no [[answer]])"};
    for (const toml::node& node : *answers) {
        const toml::table* table = node.as_table();
        const auto answerName = table != nullptr ? (*table)["name"].value<std::string>() : std::nullopt;
        const auto family = table != nullptr ? (*table)["family"].value<std::int64_t>() : std::nullopt;
        const auto ending = table != nullptr ? (*table)["ending"].value<std::string>() : std::nullopt;
        const auto response = table != nullptr ? (*table)["response"].value<std::string>() : std::nullopt;
        const auto bytes = response ? FromBase64(*response) : std::nullopt;
        if (!answerName || !family || *family < 0 || *family > 2 || !ending || !bytes) {
            return at(node.source().begin, "an answer has a name, a family, an ending and a response in base64");
        }
        baseline.answers.push_back({*answerName, static_cast<int>(*family), *ending, *bytes});
    }
    return baseline;
}

}  // namespace orvek::sets
