/*
 * Moves what the user gave into a FormState and turns that state into a validated, signed request.
 * ReadFormInput stops at the first over-long text or bad port. PrepareRequest trims the texts in
 * place, then validates and assembles them, and PreparePayload chains the two for a payload that
 * comes from outside the form. The <PID> helpers compare the payload's own terminal number with
 * the form's so that a difference can be shown.
 */
#include "request/form.h"

#include "codec/codec.h"
#include "request/form_input.h"

namespace orvek {
namespace {

// A text within its byte limit, or the limit's message.
std::optional<ValidationFailure> TakeText(const std::optional<GbkText>& given, std::size_t limit, FormField field,
                                          GbkText& into) {
    // A field that is not given leaves the form untouched and passes.
    if (!given) return std::nullopt;
    // The limit counts bytes. On failure the target field keeps its old value.
    if (given->size() > limit) return ValidationFailure{GbkText(TooLongMessage(limit)), field};
    into = *given;
    return std::nullopt;
}

}  // namespace

std::optional<ValidationFailure> ReadFormInput(FormState& form, const FormInput& input) {
    if (auto failure = TakeText(input.host, kHostLimit, FormField::kHost, form.host)) return failure;
    if (auto failure = TakeText(input.key, kKeyLimit, FormField::kKey, form.key)) return failure;
    // Only the number's form is checked here and its range is left to ValidateSend, so 0 or 70000
    // pass this read.
    if (input.port) {
        const auto port = ParseUnsignedText(input.port->view());
        if (!port) return ValidationFailure{GbkText(kNotAnUnsignedNumberMessage), FormField::kPort};
        form.port = *port;
    }
    if (auto failure = TakeText(input.payload, kPayloadLimit, FormField::kPayload, form.payload)) return failure;
    if (input.useUtf8) form.useUtf8 = *input.useUtf8;
    if (input.apiType) form.apiType = *input.apiType;
    if (auto failure = TakeText(input.cid, kCidLimit, FormField::kCid, form.cid)) return failure;
    if (auto failure = TakeText(input.pid, kPidLimit, FormField::kPid, form.pid)) return failure;
    if (input.opIndex) form.opIndex = *input.opIndex;
    if (input.action) form.action = *input.action;
    return std::nullopt;
}

PreparedRequest PrepareRequest(FormState& form, FormCommand command) {
    // Trimming writes back into the form, so the stored values and the signed ones are the same
    // bytes.
    form.key = TrimWhiteSpace(form.key);
    form.payload = TrimWhiteSpace(form.payload);
    PreparedRequest prepared;
    if (command == FormCommand::kSend) {
        // Only Send Data trims and checks the host.
        form.host = TrimWhiteSpace(form.host);
        prepared.failure = ValidateSend(form.key, form.payload, form.host, form.port);
    } else {
        prepared.failure = ValidateTreat(form.key, form.payload);
    }
    if (prepared.failure) return prepared;
    // Treat Data shows the request without a host line of its own.
    const GbkText host = command == FormCommand::kSend ? form.host : GbkText();
    // This may still give nothing for an unknown API type or family, leaving both failure and
    // request empty.
    prepared.request = AssembleRequest(form.key, form.payload, form.useUtf8, form.apiType, form.action, host);
    return prepared;
}

PreparedRequest PreparePayload(FormState& form, GbkText payload, FormCommand command) {
    FormInput input;
    input.payload = std::move(payload);
    // Only the payload is given, so the other fields keep their values. An over-long payload
    // returns here, before PrepareRequest trims anything.
    if (auto failure = ReadFormInput(form, input)) return PreparedRequest{std::move(failure), std::nullopt};
    return PrepareRequest(form, command);
}

std::optional<GbkText> OtherTerminalInPayload(const FormState& form) {
    const std::string& payload = form.payload.bytes();
    const std::size_t open = payload.find("<PID>");
    if (open == std::string::npos) return std::nullopt;
    // Only the first <PID> counts; 5 skips the length of "<PID>", so "<PID>12</PID>" names "12".
    const std::size_t from = open + 5;
    const std::size_t close = payload.find("</PID>", from);
    if (close == std::string::npos) return std::nullopt;
    GbkText named(payload.substr(from, close - from));
    // The comparison is byte for byte, so "12" and " 12" differ.
    if (named == form.pid) return std::nullopt;
    return named;
}

GbkText PayloadPidWarning(const FormState& form) {
    const std::optional<GbkText> named = OtherTerminalInPayload(form);
    if (!named) return {};
    // Both PIDs are placed unchanged between fixed code page 936 pieces.
    return GbkText("\xd7\xa2\xd2\xe2: \xca\xfd\xbe\xdd\xb5\xc4 <PID> \xca\xc7 \xa1\xb0" + named->bytes() +
                   "\xa1\xb1\xa3\xacPDA\xb1\xe0\xba\xc5\xca\xc7 \xa1\xb0" + form.pid.bytes() + "\xa1\xb1");
}

}  // namespace orvek
