// The options that reach the form, declared once for every command that
// takes them, and read by the core's one road (form_layers.h): the command
// line is the nearest layer, over TESTORVEK_KEY and the settings file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "request/assembly.h"
#include "request/form.h"
#include "request/form_layers.h"
#include "sets/set_runner.h"
#include "testorvek-cli/command.h"
#include "request/protocol.h"

namespace orvek::cli {

namespace option {
extern const DeclaredOption kHost, kPort, kKey, kKeyFile, kPid, kCid, kApi, kUtf8, kSettings;
extern const DeclaredOption kFamily, kOp, kPayload, kInputCharset, kTimeout, kRaw, kJunit, kReportJson, kReportHtml, kFileRoot,
    kJournal;
}  // namespace option

// --host, --port, --key, --key-file, --pid, --cid, --api, --utf8, --settings.
std::vector<const DeclaredOption*> FormOptions();

// The settings file's form (TestOrvek_pda.ini beside the program, or --settings).
FormState SettingsForm(const ParsedOptions& options, const Environment& environment);
// TESTORVEK_KEY, the layer just above the settings file.
FormLayer EnvironmentLayer(const Environment& environment);
// The command line's layer, checked whole before anything is sent: a key
// and a key file together, a key file that cannot be taken, a value the
// form refuses are each a UsageError with the form's own message.
FormLayer CommandLineLayer(const ParsedOptions& options);
// The form as the dialog would hold it: the settings file's, then the
// environment, then the command line.
FormState CommandForm(const ParsedOptions& options, const Environment& environment);

// The form's layers for a run of sets: the settings file's form, the
// environment below the sets, the command line above them.
sets::RunSettings LayeredSettings(const ParsedOptions& options, const Environment& environment);

// --file-root: the folder a set's payload and key files may come from
// (by default each set's own).
std::optional<std::filesystem::path> FileRootOption(const ParsedOptions& options);

// --family by the one reading of family names; 0 when not given and not required.
ActionKind FamilyOption(const ParsedOptions& options, bool required);
// --op: a code letter ("3", "A") or a position in the family's list.
int OperationOption(const ParsedOptions& options, ActionKind family);

// A command whose requests are made from the form: it takes the form's
// options (--host to --settings) before its own and reads the form by the
// one road, so that every such command spells and layers them alike.
class FormTakingCommand : public Command {
public:
    std::vector<const DeclaredOption*> options() const final;

protected:
    // The options of the command's own, in the order the help lists them.
    virtual std::vector<const DeclaredOption*> ownOptions() const = 0;
    // The form as the dialog would hold it, then the command line over it.
    static FormState Form(const Context& context);
    // TESTORVEK_KEY under the command line: the layers above the settings file.
    static FormLayer Layer(const Context& context);
};

// A request made as Treat Data or Send Data makes it: the form, the family
// and the payload (--payload's file, else the sample of --op).
struct Prepared {
    FormState form;  // as the request was made from it: trimmed
    AssembledRequest request;
    ActionKind family = ActionKind::kGeneral;
};
Prepared PrepareFromOptions(const ParsedOptions& options, FormState form, FormCommand command);
// The same with a payload already made.
Prepared PrepareWithPayload(FormState form, GbkText payload, ActionKind family, FormCommand command);

}  // namespace orvek::cli
