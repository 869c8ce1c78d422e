// testorvek-cli send: one request, every stage, the verdict.
#include "codec/codec.h"
#include "journal/journal_record.h"
#include "request/catalogue.h"
#include "results/progress_log.h"
#include "run/exit_status.h"
#include "run/send_exchange.h"
#include "testorvek-cli/cli_text.h"
#include "testorvek-cli/form_options.h"
#include "testorvek-cli/journal_command.h"
#include "testorvek-cli/set_recording.h"

namespace orvek::cli {
namespace {

// Takes a set file path; see Record for what is appended to it.
const DeclaredOption kSaveTo{"--save-to", "SET",
                         "append the request, with the code it got as its\nexpectation, to a request set file"};

// The request just sent, recorded into a set with the code it got.
int Record(const ParsedOptions& options, const Prepared& prepared, const ExchangeOutcome& outcome, std::ostream& err) {
    // Execute calls Record only when --save-to is present, so the value is there.
    const std::string set = *options.Value(kSaveTo.name);
    // Without a code there is nothing to record as the expectation. The transport-failure status
    // returned here is not used by Execute, which falls back to the outcome's own status.
    if (!outcome.answered()) {
        err << "testorvek-cli: no result code came back; nothing recorded in " << set << '\n';
        return kExitTransportFailure;
    }
    const FormState& form = prepared.form;
    const auto file = options.Value(option::kPayload.name);
    const auto op = options.Value(option::kOp.name);
    RecordedRequest request;
    request.family = FamilyName(prepared.family);
    // With --payload and no --op the recorded op is "0".
    request.op = op.value_or("0");
    // The name is the payload file's path, or the family followed by a space and the operation's
    // name converted to UTF-8.
    request.name = file ? *file
                        : request.family + " " +
                              GbkToUtf8Text(OperationCatalogue(prepared.family)[OperationOption(options, prepared.family)]);
    if (file) request.payload = ToUtf8(form.payload).bytes();
    request.pid = ToUtf8(form.pid).bytes();
    request.cid = ToUtf8(form.cid).bytes();
    request.host = ToUtf8(form.host).bytes();
    request.port = form.port;
    // An api type that is not known is recorded as the name-value type.
    request.api = ApiName(IsKnown(form.apiType) ? form.apiType : ApiType::kNameValue);
    request.utf8 = SendsUtf8(form.useUtf8);
    request.code = *outcome.code;
    // An append that fails returns kExitUsage, the one status from Record that Execute puts above
    // the exchange's.
    if (Done appended = AppendToSet(set, request); !appended) {
        err << "testorvek-cli: " << appended.error().reason << "; nothing recorded\n";
        return kExitUsage;
    }
    return kExitSuccess;
}

class Send final : public FormTakingCommand {
public:
    const char* name() const override { return "send"; }
    const char* summary() const override { return "send one request, print every stage and the verdict"; }
    const char* usage() const override { return "[--family F] [--op CODE | --payload FILE] [form options]"; }
    const char* description() const override {
        return "Sends one request and prints every stage as the dialog's message log does,\n"
               "each line with the milliseconds since the start when printed on a\n"
               "terminal, then the verdict.\n";
    }
    std::vector<const DeclaredOption*> ownOptions() const override {
        using namespace option;
        return {&kFamily, &kOp, &kPayload, &kInputCharset, &kTimeout, &kSaveTo, &kJournal, &kRaw};
    }
    // Order matters: prepare the request, check the set, open the journal, send, journal, record.
    // Every check that can refuse comes before the send.
    int Execute(const Context& context) const override {
        const ParsedOptions& options = context.options;
        const FormLayer layer = Layer(context);
        const Prepared prepared = PrepareFromOptions(options, Form(context), FormCommand::kSend);
        // Sending changes the platform's state: the set is checked first.
        if (const auto set = options.Value(kSaveTo.name)) {
            if (Done ready = CheckSetToAppend(*set); !ready) throw UsageError{ready.error().reason};
        }
        // The journal too, so that a journal that cannot be had stops the send.
        const std::unique_ptr<journal::Journal> journal = OpenJournal(context, false);
        SendHooks hooks;
        hooks.onStage = StagePrinter(context);
        const ExchangeOutcome outcome = SendExchange(prepared.form.host, prepared.form.port, prepared.family,
                                                     prepared.request, LimitsOf(layer), hooks);
        SayEnding(context, outcome);
        if (journal) {
            // The journal names the operation by the payload file's path, converted to code page
            // 936, or by the catalogue's name of the operation.
            const GbkText operation = options.Has(option::kPayload.name)
                                          ? ToGbk(Utf8Text(*options.Value(option::kPayload.name)))
                                          : GbkText(OperationCatalogue(prepared.family)[OperationOption(options, prepared.family)]);
            const auto kept = journal->Add(KeptOf(prepared.form, operation, outcome));
            // A journal that fails to keep the exchange only prints a warning; the exit status is
            // unchanged.
            if (const Error* error = kept.failed()) {
                context.err << "testorvek-cli: the journal did not keep this exchange: " << error->reason << '\n';
            }
        }
        // Only kExitUsage from Record overrides the exchange's status. Its transport failure falls
        // through to ExitStatusOf, which already reports the missing answer.
        if (options.Has(kSaveTo.name) && Record(options, prepared, outcome, context.err) == kExitUsage) return kExitUsage;
        return ExitStatusOf(outcome);
    }
};

}  // namespace

// One Send, built on the first call and shared by reference afterwards.
const Command& SendCommand() {
    static const Send command;
    return command;
}

}  // namespace orvek::cli
