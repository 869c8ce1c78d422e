// testorvek-cli codes: a family's return codes.
#include "results/return_codes.h"
#include "testorvek-cli/form_options.h"

namespace orvek::cli {
namespace {

// Codes takes only the family and --raw options; anything else given is refused by the parser
// before Execute runs.
class Codes final : public Command {
public:
    const char* name() const override { return "codes"; }
    const char* summary() const override { return "list a family's return codes"; }
    const char* usage() const override { return "--family general|scan|bag"; }
    const char* description() const override { return "Lists the family's return codes and their meanings.\n"; }
    std::vector<const DeclaredOption*> options() const override { return {&option::kFamily, &option::kRaw}; }
    int Execute(const Context& context) const override {
        // The list's text goes through the Printer's operator<<, which takes system (GBK) text and
        // writes it in the chosen output form.
        context.out << FormatReturnCodeList(FamilyOption(context.options, true));
        return kExitSuccess;
    }
};

}  // namespace

// A function-local static: built on the first call, and the same object is handed to every later
// caller.
const Command& CodesCommand() {
    static const Codes command;
    return command;
}

}  // namespace orvek::cli
