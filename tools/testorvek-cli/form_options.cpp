/*
 * Declares each command-line option once and turns parsed options into the form a command sends
 * from. The settings file gives the base FormState, the environment's key forms one FormLayer and
 * the command line another. CommandForm applies those layers over the base, while LayeredSettings
 * hands the three over separately for a run of sets. CommandLineLayer checks its layer against an
 * empty form before returning it, so a bad value fails as a UsageError before anything is sent.
 * PrepareFromOptions then picks the family, takes the payload from a file or builds a sample, and
 * PrepareWithPayload turns the form and payload into an assembled request.
 */
#include "testorvek-cli/form_options.h"

#include <cstdlib>
#include <variant>

#include "codec/codec.h"
#include "request/catalogue.h"
#include "request/form_input.h"
#include "request/input_files.h"
#include "results/exchange_timing.h"
#include "settings/settings.h"

namespace orvek::cli {

namespace option {
// The second field names the value in help; kUtf8 has nullptr there and is read below with Has
// rather than Value.
const DeclaredOption kHost{"--host", "HOST", "the platform's web server"};
const DeclaredOption kPort{"--port", "N", "its port"};
const DeclaredOption kKey{"--key", "KEY", "the signing key (shown to anyone who lists the machine's processes)"};
const DeclaredOption kKeyFile{"--key-file", "FILE", "the signing key: the file's first line"};
const DeclaredOption kPid{"--pid", "PID", "the terminal number"};
const DeclaredOption kCid{"--cid", "CID", "the customer account"};
const DeclaredOption kApi{"--api", "nv|std|raw", "the API type"};
const DeclaredOption kUtf8{"--utf8", nullptr, "the UTF-8 charset"};
const DeclaredOption kSettings{"--settings", "FILE", "the settings file (default TestOrvek_pda.ini beside the program)"};
const DeclaredOption kFamily{"--family", "F", "general, scan or bag"};
const DeclaredOption kOp{"--op", "CODE", "an operation's code (0-9, A-K) or position in the family's list"};
const DeclaredOption kPayload{"--payload", "FILE", "the payload from a file instead of the sample"};
const DeclaredOption kInputCharset{"--input-charset", "CS",
                               "gbk or utf-8: how FILE is written (default: told by the file\nitself, as the window does)"};
const DeclaredOption kTimeout{"--timeout", "SECONDS", "limit for connecting and for each read (default 40 and 30)"};
const DeclaredOption kRaw{"--raw", nullptr, "write the system's code page 936 bytes unchanged"};
const DeclaredOption kJournal{"--journal", "FILE", "the journal of exchanges to use"};
const DeclaredOption kJunit{"--junit", "FILE", "also write a JUnit XML report"};
const DeclaredOption kReportJson{"--report-json", "FILE", "also write a JSON report"};
const DeclaredOption kReportHtml{"--report-html", "FILE", "also write a report as one HTML page (no network needed)"};
const DeclaredOption kFileRoot{"--file-root", "DIR",
                           "payload_file and key_file may lie anywhere under DIR\n(by default only in the set's own folder)"};
}  // namespace option

std::vector<const DeclaredOption*> FormOptions() {
    using namespace option;
    // This order is the order these options take ahead of a command's own in
    // FormTakingCommand::options; --key-file comes before --key.
    return {&kHost, &kPort, &kKeyFile, &kKey, &kPid, &kCid, &kApi, &kUtf8, &kSettings};
}

FormState SettingsForm(const ParsedOptions& options, const Environment& environment) {
    const auto named = options.Value(option::kSettings.name);
    // A --settings value names the file directly; otherwise the default path is derived from the
    // environment's settings directory.
    const std::filesystem::path path = named ? Utf8Path(*named) : SettingsPath(environment.settingsDirectory);
    FormState form;
    // A file that does not load leaves the form as default-built rather than failing.
    if (const auto saved = LoadSettingsFile(path)) ApplySettings(form, *saved);
    return form;
}

FormLayer EnvironmentLayer(const Environment& environment) {
    FormLayer layer;
    // Only the key is taken from the environment; every other field stays as a default-built
    // FormLayer holds it.
    layer.key = environment.keyVariable;
    return layer;
}

namespace {

// Reads --timeout as seconds and accepts fractions. "0.5" and "3600" pass, while "", "30s" (end
// does not reach the terminator), "0", "-5" and "3601" throw. "nan" also throws, because every
// comparison with NaN is false, so !(seconds > 0) holds.
double Seconds(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 3600) {
        throw UsageError{"--timeout takes more than 0 and at most 3600 seconds"};
    }
    return seconds;
}

}  // namespace

FormLayer CommandLineLayer(const ParsedOptions& options) {
    using namespace option;
    FormLayer layer;
    layer.host = options.Value(kHost.name);
    layer.port = options.Value(kPort.name);
    layer.key = options.Value(kKey.name);
    // The key file is only recorded as a path here; whether it can be taken is judged by
    // ApplyLayer below.
    if (const auto file = options.Value(kKeyFile.name)) layer.keyFile = Utf8Path(*file);
    layer.pid = options.Value(kPid.name);
    layer.cid = options.Value(kCid.name);
    layer.api = options.Value(kApi.name);
    // --utf8 can only set true; nothing on this line sets it false.
    if (options.Has(kUtf8.name)) layer.utf8 = true;
    if (const auto timeout = options.Value(kTimeout.name)) layer.timeout = Seconds(*timeout);
    // Checked on a form of its own, so that a mistake is told before anything
    // is sent and in the same words whichever command meets it.
    FormState scratch;
    // The scratch form is thrown away and only the outcome matters; the refusal's reason becomes
    // the UsageError text unchanged.
    if (Done applied = ApplyLayer(scratch, layer); !applied) throw UsageError{applied.error().reason};
    return layer;
}

FormState CommandForm(const ParsedOptions& options, const Environment& environment) {
    FormState form = SettingsForm(options, environment);
    // The environment layer is the receiver of With and the command line its argument. The merged
    // layer is applied to the settings form in one step, so a refusal reaches the user with the
    // form's own reason.
    const FormLayer merged = EnvironmentLayer(environment).With(CommandLineLayer(options));
    if (Done applied = ApplyLayer(form, merged); !applied) throw UsageError{applied.error().reason};
    return form;
}

// CommandLineLayer still throws here, before any set runs, exactly as it does for CommandForm.
sets::RunSettings LayeredSettings(const ParsedOptions& options, const Environment& environment) {
    sets::RunSettings settings;
    settings.base = SettingsForm(options, environment);
    settings.environment = EnvironmentLayer(environment);
    settings.overrides = CommandLineLayer(options);
    return settings;
}

std::optional<std::filesystem::path> FileRootOption(const ParsedOptions& options) {
    const auto root = options.Value(option::kFileRoot.name);
    // Without --file-root the result is nullopt; a given value is read as a UTF-8 path.
    if (!root) return std::nullopt;
    return Utf8Path(*root);
}

ActionKind FamilyOption(const ParsedOptions& options, bool required) {
    const auto name = options.Value(option::kFamily.name);
    // With required false, a missing --family means the general family; a name ParseFamily does
    // not know throws and echoes the name.
    if (!name) {
        if (required) throw UsageError{"--family is needed: general, scan or bag"};
        return ActionKind::kGeneral;
    }
    if (const auto family = ParseFamily(*name)) return *family;
    throw UsageError{"unknown family " + *name + ": general, scan or bag"};
}

int OperationOption(const ParsedOptions& options, ActionKind family) {
    const auto code = options.Value(option::kOp.name);
    // Without --op, position 0 is returned; a code OperationPosition cannot place throws with the
    // family's own message.
    if (!code) return 0;
    const std::optional<int> position = OperationPosition(family, *code);
    if (!position) throw UsageError{UnknownOperationMessage(family, *code)};
    return *position;
}

Prepared PrepareWithPayload(FormState form, GbkText payload, ActionKind family, FormCommand command) {
    // The form is taken by value so the family can be written into its action before
    // PreparePayload sees it; the returned Prepared holds this same form.
    form.action = family;
    PreparedRequest prepared = PreparePayload(form, std::move(payload), command);
    // A failure is checked before a missing request, so a payload error is reported even when no
    // API type is set either.
    if (prepared.failure) throw UsageError{ToUtf8(prepared.failure->message).bytes()};
    if (!prepared.request) throw UsageError{"no API type chosen: use --api nv, std or raw"};
    return {std::move(form), std::move(*prepared.request), family};
}

Prepared PrepareFromOptions(const ParsedOptions& options, FormState form, FormCommand command) {
    const ActionKind family = FamilyOption(options, false);
    const auto file = options.Value(option::kPayload.name);
    const auto charset = options.Value(option::kInputCharset.name);
    // Without --payload, the sample for --op is built from the form's pid and cid and the current
    // local time; a lone --input-charset is refused on this path.
    if (!file) {
        if (charset) throw UsageError{"--input-charset goes with --payload"};
        const int operation = OperationOption(options, family);
        GbkText sample = *BuildSamplePayload(family, operation, form.pid, form.cid, CurrentLocalTime());
        return PrepareWithPayload(std::move(form), std::move(sample), family, command);
    }
    // With a payload file, the sample's --op cannot also be given.
    if (options.Has(option::kOp.name)) throw UsageError{"--op and --payload exclude each other"};
    FileCharset reading = FileCharset::kDetect;
    // Comparing the optional with a literal is false when it is empty, so with no --input-charset
    // the chain ends at kDetect. "utf-8" and "utf8", or "gbk" and "cp936", are the only accepted
    // spellings, matched exactly as written.
    if (charset == "utf-8" || charset == "utf8") {
        reading = FileCharset::kUtf8;
    } else if (charset == "gbk" || charset == "cp936") {
        reading = FileCharset::kGbk;
    } else if (charset) {
        throw UsageError{"unknown --input-charset " + *charset + ": gbk or utf-8"};
    }
    auto read = ReadPayloadFile(Utf8Path(*file), reading);
    // A file the reader refuses throws with the reader's reason.
    if (auto* error = read.failed()) throw UsageError{error->reason};
    return PrepareWithPayload(std::move(form), std::move((*read).payload), family, command);
}

std::vector<const DeclaredOption*> FormTakingCommand::options() const {
    // The base list comes first, and ownOptions is appended after it in its own order.
    std::vector<const DeclaredOption*> all = FormOptions();
    const std::vector<const DeclaredOption*> own = ownOptions();
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

// Both static helpers read only the context. Layer gives the same environment-and-command-line
// merge that CommandForm applies, but without the settings file.
FormState FormTakingCommand::Form(const Context& context) { return CommandForm(context.options, context.environment); }

FormLayer FormTakingCommand::Layer(const Context& context) {
    return EnvironmentLayer(context.environment).With(CommandLineLayer(context.options));
}

}  // namespace orvek::cli
