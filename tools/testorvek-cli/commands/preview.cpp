// testorvek-cli preview: the signature and the POST body Treat Data shows.
#include "request/assembly.h"
#include "testorvek-cli/form_options.h"

namespace orvek::cli {
namespace {

// Assembles the request as the treat path would and prints its signature and POST body; nothing is
// sent.
class Preview final : public FormTakingCommand {
public:
    const char* name() const override { return "preview"; }
    const char* summary() const override { return "print the signature and the POST body Treat Data shows"; }
    const char* usage() const override { return "[--family F] [--op CODE | --payload FILE] [form options]"; }
    const char* description() const override { return "Prints the MD5 signature and the POST body, as Treat Data shows them.\n"; }
    std::vector<const DeclaredOption*> ownOptions() const override {
        using namespace option;
        return {&kFamily, &kOp, &kPayload, &kInputCharset, &kRaw};
    }
    int Execute(const Context& context) const override {
        const FormState form = Form(context);
        // FormCommand::kTreat makes the signature and body those the treat path assembles from the
        // same form and options.
        const AssembledRequest request = PrepareFromOptions(context.options, form, FormCommand::kTreat).request;
        context.out.stream() << "MD5: " << request.signature << '\n';
        // The preview text goes through the Printer's own operator<<, while the fixed ASCII label
        // and the newline go straight to its stream.
        context.out << TreatDataPreview(request);
        context.out.stream() << '\n';
        return kExitSuccess;
    }
};

}  // namespace

const Command& PreviewCommand() {
    static const Preview command;
    return command;
}

}  // namespace orvek::cli
