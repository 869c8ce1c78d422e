/*
 * Runs one command line: finds the command among those Commands() lists, even when options come
 * before its name, and answers --version and --help. It then parses the remaining words against
 * the command's declared options and executes it with a printer in the reader's output form. A
 * UsageError thrown anywhere inside becomes a "testorvek-cli: " line on the error stream and
 * kExitUsage.
 */
#include "testorvek-cli/cli.h"

#include <algorithm>
#include <vector>

#include "testorvek-cli/command.h"

namespace orvek::cli {
namespace {

constexpr char kVersion[] = "testorvek-cli 1.0";

// The general help: the commands from their own declarations.
std::string GeneralHelp() {
    std::string help =
        "usage: testorvek-cli COMMAND [options]\n"
        "Tests the Orvek platform's terminal interface without a window.\n"
        "\n"
        "commands:\n";
    for (const Command* command : Commands()) {
        std::string name = command->name();
        // Names are padded to 14 columns; a name of 14 or more characters gets a single space.
        help += "  " + name + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ') + command->summary() + "\n";
    }
    help +=
        "\n"
        "Form options (defaults from TestOrvek_pda.ini beside the program):\n"
        "  --host HOST  --port N  --key-file FILE  --pid PID  --cid CID\n"
        "  --api nv|std|raw  --utf8  --settings FILE\n"
        "They are the nearest of the form's layers: the settings file, then the\n"
        "variable TESTORVEK_KEY, then a set's [defaults], then its request, then\n"
        "the command line. The signing key: --key-file FILE (its first line) or\n"
        "TESTORVEK_KEY; --key KEY works too, but shows the key to anyone who lists\n"
        "the machine's processes. Give --key or --key-file, not both.\n"
        "Output: --raw writes the system's code page 936 bytes unchanged.\n"
        "Exit status: 0 success, 1 a failure code from the platform, 2 no answer or\n"
        "a status line without 200, 64 a usage or input error.\n"
        "testorvek-cli COMMAND --help tells more; --version the version.\n";
    return help;
}

const Command* Find(const std::string& name) {
    for (const Command* command : Commands()) {
        if (name == command->name()) return command;
    }
    return nullptr;
}

// Whether any command declares `name` as an option with a value.
bool TakesValue(const std::string& name) {
    for (const Command* command : Commands()) {
        for (const DeclaredOption* option : command->options()) {
            // The first command in Commands() that declares the name decides whether it takes a
            // value.
            if (name == option->name) return option->value != nullptr;
        }
    }
    return false;
}

// Where the command's name stands: options may come before it (scripts
// write "--settings FILE run-all"), and they are the command's as well.
std::size_t CommandPosition(const std::vector<std::string>& words) {
    std::size_t at = 0;
    while (at < words.size() && words[at].size() > 1 && words[at][0] == '-') at += TakesValue(words[at]) ? 2 : 1;
    return at;
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const Environment& environment) {
    // argv[0] is skipped; an argc of 0 leaves no words.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    const auto asked = [&](const char* word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    const OutputForm reader = environment.utf8Output ? OutputForm::kUtf8 : OutputForm::kGbk;
    Printer errors(err, reader);
    try {
        // --version counts only as the first word.
        if (!words.empty() && words.front() == "--version") {
            out << kVersion << '\n';
            return kExitSuccess;
        }
        const std::size_t at = CommandPosition(words);
        if (at >= words.size()) {
            // With no command, asking for help prints it to out with success; otherwise the help
            // goes to err as a usage error.
            const bool help = asked("--help") || asked("-h");
            (help ? out : err) << GeneralHelp();
            return help ? kExitSuccess : kExitUsage;
        }
        const Command* command = Find(words[at]);
        if (command == nullptr) throw UsageError{"unknown command " + words[at]};
        // --help or -h anywhere in the line shows the command's help instead of running it.
        if (asked("--help") || asked("-h")) {
            out << command->Help();
            return kExitSuccess;
        }
        // The command's own words are everything but its name, with options that came before it
        // kept in their places.
        std::vector<std::string> rest(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(at));
        rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
        const std::vector<const DeclaredOption*> declared = command->options();
        const ParsedOptions options = ParseOptions(declared, rest, command->name());
        // The first word beyond what the command accepts is the one named.
        if (options.arguments().size() > command->mostArguments()) {
            throw UsageError{"unexpected argument " + options.arguments()[command->mostArguments()]};
        }
        // --raw changes standard output only; errors keep the reader's form.
        Printer printer(out, options.Has("--raw") ? OutputForm::kRaw : reader);
        return command->Execute(Context{options, environment, printer, err});
    } catch (const UsageError& error) {
        errors.stream() << "testorvek-cli: ";
        errors.Say(error.message);
        errors.stream() << '\n';
        return kExitUsage;
    }
}

}  // namespace orvek::cli
