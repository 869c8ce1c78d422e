#include "cli.h"

#include <algorithm>
#include <vector>

#include "command.h"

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

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const Environment& environment) {
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    const auto asked = [&](const char* word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    Printer errors(err, environment.utf8Output);
    try {
        if (!words.empty() && words.front() == "--version") {
            out << kVersion << '\n';
            return kExitSuccess;
        }
        if (words.empty() || words.front()[0] == '-') {
            const bool help = asked("--help") || asked("-h");
            (help ? out : err) << GeneralHelp();
            return help ? kExitSuccess : kExitUsage;
        }
        const Command* command = Find(words.front());
        if (command == nullptr) throw UsageError{"unknown command " + words.front()};
        if (asked("--help") || asked("-h")) {
            out << command->Help();
            return kExitSuccess;
        }
        const std::vector<const OptionSpec*> declared = command->options();
        const ParsedOptions options = ParseOptions(declared, std::span(words).subspan(1), command->name());
        if (options.arguments().size() > command->mostArguments()) {
            throw UsageError{"unexpected argument " + options.arguments()[command->mostArguments()]};
        }
        Printer printer(out, environment.utf8Output && !options.Has("--raw"));
        return command->Execute(Context{options, environment, printer, err});
    } catch (const UsageError& error) {
        errors.stream() << "testorvek-cli: ";
        errors.Say(error.message);
        errors.stream() << '\n';
        return kExitUsage;
    }
}

}  // namespace orvek::cli
