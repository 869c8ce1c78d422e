// testorvek-cli export-locust: a locustfile for a Locust cluster, its
// requests signed here.
#include "testorvek-cli/form_options.h"
#include "testorvek-cli/load_options.h"

namespace orvek::cli {
namespace {

const DeclaredOption kOutput{"-o", "FILE", "write the locustfile to FILE instead of standard output"};
const DeclaredOption kOutputLong{"--output", "FILE", "the same as -o"};

// -o and --output are two declarations, so the parser refuses only either one given twice; both
// given together is refused here. Neither given yields nullopt, meaning standard output.
std::optional<std::string> Output(const ParsedOptions& options) {
    if (options.Has(kOutput.name) && options.Has(kOutputLong.name)) throw UsageError{"-o is given twice"};
    return options.Has(kOutput.name) ? options.Value(kOutput.name) : options.Value(kOutputLong.name);
}

class ExportLocustFile final : public FormTakingCommand {
public:
    const char* name() const override { return "export-locust"; }
    const char* summary() const override { return "a locustfile sending a set's requests, signed here"; }
    const char* usage() const override {
        return "[SET | --family F [--op CODE]] [--terminals PATTERN] [-o FILE] [form options]";
    }
    const char* description() const override {
        return "Writes a locustfile (for Locust, e.g. Debian's python3-locust) whose users are\n"
               "terminals sending the set's requests in turn, as the bytes signed here, and\n"
               "judging each answer's result code as TestOrvek does. To standard output, or\n"
               "to FILE with -o.\n";
    }
    std::vector<const DeclaredOption*> ownOptions() const override {
        using namespace option;
        return {&kFamily, &kOp, &kTerminals, &kOutput, &kOutputLong, &kLoadTimeout, &kFileRoot};
    }
    std::size_t mostArguments() const override { return 1; }
    // SourceFrom picks the set file or --family and --op; ExportLocust gets the optional path,
    // standard output and the error stream, and its return is the exit status.
    int Execute(const Context& context) const override {
        return ExportLocust(SourceFrom(context), Output(context.options), context.out.stream(), context.err);
    }
};

}  // namespace

// A function-local static, built on the first call and shared by every caller.
const Command& ExportLocustCommand() {
    static const ExportLocustFile command;
    return command;
}

}  // namespace orvek::cli
