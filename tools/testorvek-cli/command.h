// The command line's commands: each declares its options beside its code,
// and the parser and the help are made from those declarations, so an option
// a command does not take is refused and the help cannot drift from what is
// read.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "results/progress_log.h"
#include "run/exchange_outcome.h"
#include "testorvek-cli/cli.h"
#include "testorvek-cli/cli_text.h"

namespace orvek::cli {

// A mistake on the command line or in its input, UTF-8: one message, exit 64.
struct UsageError {
    std::string message;
};

struct DeclaredOption {
    const char* name;   // "--port"
    const char* value;  // "N"; nullptr for a switch
    const char* help;   // one line or more, each after a line break
};

// The command line as one command's declarations read it.
class ParsedOptions {
public:
    std::optional<std::string> Value(std::string_view name) const;
    bool Has(std::string_view name) const { return given_.count(std::string(name)) > 0; }
    const std::vector<std::string>& arguments() const { return arguments_; }

private:
    friend ParsedOptions ParseOptions(std::span<const DeclaredOption* const> declared,
                                      std::span<const std::string> words, const std::string& command);
    std::map<std::string, std::string, std::less<>> given_;
    std::vector<std::string> arguments_;
};

// Reads `words` (after the command's name) by the options declared; throws
// UsageError for an option not declared, a value missing or given twice.
// "--" ends the options: every word after it is an argument.
ParsedOptions ParseOptions(std::span<const DeclaredOption* const> declared, std::span<const std::string> words,
                           const std::string& command);

// An option's number within its range; `otherwise` when not given. A value
// that is not one, or out of range, is a UsageError naming the range.
double Number(const ParsedOptions& options, const DeclaredOption& option, double low, double high, double otherwise);
// The same for counts and codes: a whole number, a fraction refused.
std::int64_t WholeNumber(const ParsedOptions& options, const DeclaredOption& option, std::int64_t low,
                         std::int64_t high, std::int64_t otherwise);

// A file a command writes where an option names it: asked for writing when
// the command begins, before anything is sent (every request changes the
// platform's state), and written at its end; a failure either time is
// "cannot write FILE", exit 64. Written owner-only: reports and exports
// carry what customers sent and got. Only a regular file (or none yet) is
// written, never through a FIFO or a device, and by a whole new file put in
// its place, so that a reader never sees half of one.
class OutputFile {
public:
    OutputFile(const ParsedOptions& options, const DeclaredOption& option);
    explicit operator bool() const { return path_.has_value(); }
    const std::string& path() const { return *path_; }
    // Refused when it is one of `files` (what is being read: a journal and
    // the files beside it).
    void NotOneOf(const std::vector<std::filesystem::path>& files, const char* what) const;
    void Write(std::string_view text) const;

private:
    std::optional<std::string> path_;
};

// Writes the system's texts: converted for a UTF-8 reader, or as they are.
class Printer {
public:
    Printer(std::ostream& stream, OutputForm form) : stream_(stream), form_(form) {}
    Printer& operator<<(const std::string& gbk);
    // UTF-8 text for the reader: as it is, or in code page 936.
    Printer& Say(const std::string& utf8);
    std::ostream& stream() { return stream_; }
    OutputForm form() const { return form_; }

private:
    std::ostream& stream_;
    OutputForm form_;
};

struct Context {
    const ParsedOptions& options;
    const Environment& environment;
    Printer& out;
    std::ostream& err;
};

// Prints each stage's log lines as the dialog's message log shows them (with
// the milliseconds on a terminal): the stage hook of send, run and replay.
std::function<void(const StageEvent&, const ProgressReport&, long long)> StagePrinter(const Context& context);
// After the stage lines, the ending in words where they do not name it (a
// time-out, a close or reset in silence, no result code).
void SayEnding(const Context& context, const ExchangeOutcome& outcome);

class Command {
public:
    virtual ~Command() = default;
    virtual const char* name() const = 0;
    virtual const char* summary() const = 0;  // a line of the general help
    virtual const char* usage() const = 0;    // what follows the name in the usage line
    virtual const char* description() const = 0;
    // The options it takes, in the order the help lists them.
    virtual std::vector<const DeclaredOption*> options() const = 0;
    // Whether it takes FILE arguments, and how many at most (0: none).
    virtual std::size_t mostArguments() const { return 0; }
    virtual int Execute(const Context& context) const = 0;

    // "usage: ..." with the description and the options, made from the declarations.
    std::string Help() const;
};

// Every command, in the order the general help lists them.
std::span<const Command* const> Commands();

// The commands, one a file.
const Command& SampleCommand();
const Command& PreviewCommand();
const Command& SendCommand();
const Command& RunAllCommand();
const Command& RunCommand();
const Command& LoadCommandEntry();
const Command& ExportLocustCommand();
const Command& CodesCommand();
const Command& ReplayCommand();
const Command& JournalCommandEntry();
const Command& CompareCommand();

}  // namespace orvek::cli
