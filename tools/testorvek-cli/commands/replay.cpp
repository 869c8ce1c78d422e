// testorvek-cli replay: a saved request's exact bytes sent again, with every
// stage and the verdict, on any system (nc is not on Windows).
#include <variant>

#include "codec/codec.h"
#include "request/input_files.h"
#include "request/protocol.h"
#include "request/request_reader.h"
#include "results/http_message.h"
#include "run/send_exchange.h"
#include "testorvek-cli/cli_text.h"
#include "testorvek-cli/form_options.h"

namespace orvek::cli {
namespace {

// Far more than any request the form can make (a payload of 4,094 bytes,
// percent-encoded, with its header).
constexpr std::size_t kRequestFileLimit = 64 * 1024;

// The family the request names, for the verdict's words, as the one reader
// of requests reads it; a request of no family of the platform's is
// explained as a general one.
ActionKind FamilyOf(std::string_view request) {
    const auto read = ReadSignedRequest(request);
    return read ? read->family : ActionKind::kGeneral;
}

class Replay final : public Command {
public:
    const char* name() const override { return "replay"; }
    const char* summary() const override { return "send a saved NAME.request again, byte for byte"; }
    const char* usage() const override { return "NAME.request [--host HOST] [--port N] [--timeout SECONDS]"; }
    const char* description() const override {
        return "Sends the exact bytes of a request the window saved (保存(Save) writes\n"
               "NAME.request) and prints every stage and the verdict, as send does. The\n"
               "host is the request's own Host line unless --host names another; the port\n"
               "comes from --port or the settings file.\n";
    }
    std::vector<const DeclaredOption*> options() const override {
        using namespace option;
        return {&kHost, &kPort, &kSettings, &kTimeout, &kRaw};
    }
    std::size_t mostArguments() const override { return 1; }

    int Execute(const Context& context) const override {
        const ParsedOptions& options = context.options;
        if (options.arguments().empty()) throw UsageError{"replay needs a NAME.request file"};
        auto read = ReadTextFile(Utf8Path(options.arguments().front()), kRequestFileLimit);
        if (const auto* error = read.failed()) throw UsageError{error->reason};
        const std::string& bytes = (*read);
        const std::size_t end = bytes.find("\r\n\r\n");
        if (bytes.empty() || end == std::string::npos) {
            throw UsageError{options.arguments().front() + " holds no HTTP request (no empty line after its header)"};
        }
        AssembledRequest request{};
        request.header = bytes.substr(0, end + 4);
        request.body = bytes.substr(end + 4);
        FormLayer layer = CommandLineLayer(options);
        // The Host line carries the form's host as it was sent, in code page 936.
        if (!layer.host) {
            if (const auto host = HeaderValue(SplitMessage(request.header), "Host")) {
                layer.host = ToUtf8(TrimWhiteSpace(GbkText(*host))).bytes();
            }
        }
        FormState form = SettingsForm(options, context.environment);
        if (Done applied = ApplyLayer(form, layer); !applied) throw UsageError{applied.error().reason};
        SendHooks hooks;
        hooks.onStage = StagePrinter(context);
        const ExchangeOutcome outcome = SendExchange(TrimWhiteSpace(form.host), form.port, FamilyOf(bytes), request,
                                                     LimitsOf(layer), hooks);
        SayEnding(context, outcome);
        return ExitStatusOf(outcome);
    }
};

}  // namespace

const Command& ReplayCommand() {
    static const Replay command;
    return command;
}

}  // namespace orvek::cli
