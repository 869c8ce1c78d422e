// testorvek-cli sample: an operation's sample payload.
#include "request/catalogue.h"
#include "testorvek-cli/form_options.h"

namespace orvek::cli {
namespace {

// Builds the sample payload of one operation from the settings and command-line form and prints
// it. Nothing is signed or sent.
class Sample final : public Command {
public:
    const char* name() const override { return "sample"; }
    const char* summary() const override { return "print the sample payload of an operation"; }
    const char* usage() const override { return "--family general|scan|bag --op CODE [--pid PID] [--cid CID]"; }
    const char* description() const override {
        return "Prints the sample payload of the operation with that code (0-9, A-K) or\n"
               "position in the family's list, with the terminal number, the customer\n"
               "account and the current time.\n";
    }
    std::vector<const DeclaredOption*> options() const override {
        using namespace option;
        return {&kFamily, &kOp, &kPid, &kCid, &kSettings, &kRaw};
    }
    int Execute(const Context& context) const override {
        // The form gives the terminal number and customer account, from --pid and --cid or from
        // the settings file.
        const FormState form = CommandForm(context.options, context.environment);
        const ActionKind family = FamilyOption(context.options, true);
        // The operation is read against the chosen family, by code (0-9, A-K) or by position in
        // that family's list.
        const int operation = OperationOption(context.options, family);
        // The local time at the moment of the call is put into the payload, so two runs print
        // different payloads. The bytes go out through the Printer.
        context.out << BuildSamplePayload(family, operation, form.pid, form.cid, CurrentLocalTime())->bytes();
        context.out.stream() << '\n';
        return kExitSuccess;
    }
};

}  // namespace

const Command& SampleCommand() {
    static const Sample command;
    return command;
}

}  // namespace orvek::cli
