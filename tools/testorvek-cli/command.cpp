/*
 * Holds what the commands share: an option parser checked against each command's declarations, and
 * printers that bring code page 936 or UTF-8 text to the reader's form. It also lays out help from
 * the declarations and keeps the one list of commands, which the parser uses to tell a misplaced
 * option from an unknown one. OutputFile and the number readers check values before any work is
 * done. Every rejection is thrown as UsageError, which Run turns into kExitUsage.
 */
#include "testorvek-cli/command.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>

#include "codec/codec.h"
#include "reports/report_text.h"
#include "testorvek-cli/cli_text.h"

namespace orvek::cli {
namespace {

// Whether any command declares `name`: then it is a known option that this
// command does not take.
bool AnyCommandTakes(std::string_view name) {
    // This tells "does not take" apart from "unknown option" in the parser's errors.
    for (const Command* command : Commands()) {
        for (const DeclaredOption* option : command->options()) {
            if (name == option->name) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> ParsedOptions::Value(std::string_view name) const {
    const auto found = given_.find(name);
    // An option given without a value maps to "", so it reads as "" when given and nullopt when
    // absent.
    if (found == given_.end()) return std::nullopt;
    return found->second;
}

ParsedOptions ParseOptions(std::span<const DeclaredOption* const> declared, std::span<const std::string> words,
                           const std::string& command) {
    ParsedOptions parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // After "--" every word is an argument, so that a search can be for
        // text that begins with "-" ("journal search -- -3").
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" and any word not starting with '-' are arguments.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            parsed.arguments_.push_back(word);
            continue;
        }
        const auto found = std::find_if(declared.begin(), declared.end(),
                                        [&](const DeclaredOption* option) { return word == option->name; });
        if (found == declared.end()) {
            if (AnyCommandTakes(word)) throw UsageError{command + " does not take " + word};
            throw UsageError{"unknown option " + word};
        }
        // Repeating an option is an error, even for one that takes no value.
        if (parsed.given_.count(word) > 0) throw UsageError{word + " is given twice"};
        if ((*found)->value == nullptr) {
            parsed.given_[word] = "";
            continue;
        }
        if (i + 1 >= words.size()) throw UsageError{word + " needs a value"};
        // The next word is the value as it stands, even if it starts with "-": "--pid --utf8" sets
        // pid to "--utf8".
        parsed.given_[word] = words[++i];
    }
    return parsed;
}

Printer& Printer::operator<<(const std::string& gbk) {
    stream_ << OutputText(gbk, form_);
    return *this;
}

Printer& Printer::Say(const std::string& utf8) {
    // UTF-8 text passes unchanged only to a UTF-8 reader; for code page 936 and --raw it is
    // converted.
    stream_ << (form_ == OutputForm::kUtf8 ? utf8 : Utf8ToGbkText(utf8));
    return *this;
}

std::function<void(const StageEvent&, const ProgressReport&, long long)> StagePrinter(const Context& context) {
    // The lambda holds context by reference, so it must not be called after that Context is gone.
    return [&context](const StageEvent&, const ProgressReport& report, long long ms) {
        context.out.stream() << StageLines(report.lines, ms, context.environment.stdoutIsTerminal, context.out.form())
                             << std::flush;
    };
}

void SayEnding(const Context& context, const ExchangeOutcome& outcome) {
    switch (outcome.ending) {
        case Ending::kAnswered:
        case Ending::kBadStatus:
        case Ending::kNoConnection:
        // These endings are already told by the stage lines; only the others get a line of their
        // own.
        case Ending::kNoSocket: return;  // the stage lines say it
        default: context.out.Say("testorvek-cli: " + EndingText(outcome) + "\n");
    }
}

std::string Command::Help() const {
    std::string help = std::string("usage: testorvek-cli ") + name() + " " + usage() + "\n" + description();
    const std::vector<const DeclaredOption*> declared = options();
    if (declared.empty()) return help;
    help += "options:\n";
    // Option names with their values take a 25-column margin. One of 25 columns or more pushes its
    // help to the next line at that margin, and each further line of a multi-line help is indented
    // to it too.
    for (const DeclaredOption* option : declared) {
        std::string left = std::string("  ") + option->name + (option->value ? std::string(" ") + option->value : "");
        const std::string indent(25, ' ');
        left += left.size() < indent.size() ? std::string(indent.size() - left.size(), ' ') : "\n" + indent;
        std::string text = option->help;
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            text.insert(at + 1, indent);
        }
        help += left + text + "\n";
    }
    return help;
}

std::span<const Command* const> Commands() {
    // This order is the general help's order and the order Find and TakesValue search in.
    static const Command* const kAll[] = {&SampleCommand(),      &PreviewCommand(),      &SendCommand(),
                                          &RunAllCommand(),      &RunCommand(),          &LoadCommandEntry(),
                                          &ExportLocustCommand(), &CodesCommand(),        &ReplayCommand(),
                                          &JournalCommandEntry(), &CompareCommand()};
    return kAll;
}

OutputFile::OutputFile(const ParsedOptions& options, const DeclaredOption& option) : path_(options.Value(option.name)) {
    if (!path_) return;
    std::error_code error;
    // The path is checked when the object is built, so an unusable output is refused before any
    // work. A missing path or a regular file passes; a directory, FIFO or device is refused.
    const auto kind = std::filesystem::status(Utf8Path(*path_), error).type();
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular) {
        throw UsageError{"cannot write " + *path_ + ": not a regular file"};
    }
    if (!CanWrite(*path_)) throw UsageError{"cannot write " + *path_};
}

void OutputFile::NotOneOf(const std::vector<std::filesystem::path>& files, const char* what) const {
    if (!path_) return;
    for (const std::filesystem::path& file : files) {
        std::error_code error;
        // An error from equivalent, such as a file that does not exist, counts as a different
        // file.
        if (std::filesystem::equivalent(Utf8Path(*path_), file, error)) {
            throw UsageError{"cannot write " + *path_ + ": it is " + what};
        }
    }
}

void OutputFile::Write(std::string_view text) const {
    if (!path_) return;
    // A whole new file, then renamed over the old: nothing half written is
    // ever read, and a link or a FIFO put there meanwhile is replaced, not
    // written through.
    const std::filesystem::path target = Utf8Path(*path_);
    // The partial file sits beside the target, so the rename stays within one directory.
    std::filesystem::path partial = target;
    partial += ".partial";
    std::error_code error;
    if (!WriteTextFile(PathUtf8(partial), text)) {
        std::filesystem::remove(partial, error);
        throw UsageError{"cannot write " + *path_};
    }
    // If the rename fails, the partial file is removed so it does not linger beside the target.
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw UsageError{"cannot write " + *path_};
    }
}

double Number(const ParsedOptions& options, const DeclaredOption& option, double low, double high, double otherwise) {
    const auto text = options.Value(option.name);
    if (!text) return otherwise;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    // The range is inclusive. The negated comparisons also reject NaN, and an empty value or
    // trailing text such as "3s" is refused.
    if (text->empty() || *end != '\0' || !(value >= low) || !(value <= high)) {
        char message[128];
        std::snprintf(message, sizeof message, "%s takes a number from %g to %g", option.name, low, high);
        throw UsageError{message};
    }
    return value;
}

std::int64_t WholeNumber(const ParsedOptions& options, const DeclaredOption& option, std::int64_t low,
                         std::int64_t high, std::int64_t otherwise) {
    const auto text = options.Value(option.name);
    if (!text) return otherwise;
    char* end = nullptr;
    // errno is cleared so that ERANGE tells of this call only. Base 10 refuses "0x10", because
    // parsing stops at 'x'.
    errno = 0;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno == ERANGE || value < low || value > high) {
        char message[128];
        std::snprintf(message, sizeof message, "%s takes a whole number from %lld to %lld", option.name,
                      static_cast<long long>(low), static_cast<long long>(high));
        throw UsageError{message};
    }
    return value;
}

}  // namespace orvek::cli
