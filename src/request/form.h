// The form: its values, how what the user typed is taken into them, and
// what Treat Data and Send Data make of them. The dialog, the command line
// and every other caller take this one road from a form to the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/text_kinds.h"
#include "request/assembly.h"
#include "request/protocol.h"

namespace orvek {

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr std::uint32_t kDefaultPort = 80;

// The form's values. Texts are code page 936 bytes, exactly what the
// request and the settings file carry.
struct FormState {
    GbkText host{kDefaultHost};  // at most 62 bytes
    GbkText key{kDefaultKey};    // at most 62 bytes
    std::uint32_t port = kDefaultPort;
    GbkText payload;  // at most 4094 bytes
    Charset useUtf8 = Charset::kGbk;
    ApiType apiType = ApiType::kNameValue;
    GbkText cid;               // at most 30 bytes
    GbkText pid;               // at most 30 bytes
    std::int32_t opIndex = 0;  // -1: nothing selected
    ActionKind action = ActionKind::kGeneral;
};

// What the user gave for each field, as texts in code page 936; a field not
// given keeps its value.
struct FormInput {
    std::optional<GbkText> host, key, port, payload;
    std::optional<Charset> useUtf8;
    std::optional<ApiType> apiType;
    std::optional<GbkText> cid, pid;
    std::optional<std::int32_t> opIndex;
    std::optional<ActionKind> action;
};

// Takes the input into the form in the form's order (host, key, port,
// payload, charset, API type, cid, pid, operation, family), each text
// checked against its byte limit and the port against the unsigned-number
// rule. At the first failure the read stops there: the fields before it
// carry their new values, that one and the rest keep their old ones.
std::optional<ValidationFailure> ReadFormInput(FormState& form, const FormInput& input);

enum class FormCommand { kTreat, kSend };

struct PreparedRequest {
    std::optional<ValidationFailure> failure;  // the first failing test
    // The request, when nothing failed; also nothing when no API type or
    // family is chosen.
    std::optional<AssembledRequest> request;
};

// Treat Data or Send Data: trims the key and the payload (and, to send, the
// host) in the form itself, validates in the form's order and assembles the
// signed request.
PreparedRequest PrepareRequest(FormState& form, FormCommand command);

// A payload made elsewhere (a file, a sample, a set's text with its places
// filled) taken into the form by the form's own rules, its byte limit among
// them, then prepared as PrepareRequest prepares the form's own. A payload
// the form refuses is the failure; nothing is assembled.
PreparedRequest PreparePayload(FormState& form, GbkText payload, FormCommand command);

// The terminal the payload names in its <PID> element, when that is not the
// form's PID (a sample made before the PID was typed, a case file of another
// terminal); nothing when they agree or the payload names none.
std::optional<GbkText> OtherTerminalInPayload(const FormState& form);
// The status line's note for it: "注意: 数据的 <PID> 是 “X”，PDA编号是 “Y”";
// empty when there is none.
GbkText PayloadPidWarning(const FormState& form);

}  // namespace orvek
