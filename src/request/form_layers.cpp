/*
 * Merges option layers and takes the merged one into a form. With overlays a nearer layer field by
 * field, treating the key and key file as one pair. ApplyLayer turns the UTF-8 values into code
 * page 936 and passes them through ReadFormInput, so the form's limits and order apply. CheckAim
 * vets the host and port on their own; timeout is merged but never put into the form.
 */
#include "request/form_layers.h"

#include <variant>

#include "codec/codec.h"
#include "request/form_input.h"
#include "request/input_files.h"

namespace orvek {

std::string UnknownOperationMessage(ActionKind family, std::string_view code) {
    return "unknown operation " + std::string(code) + " in family " + FamilyName(family);
}

FormLayer FormLayer::With(const FormLayer& nearer) const {
    FormLayer merged = *this;
    if (nearer.host) merged.host = nearer.host;
    if (nearer.port) merged.port = nearer.port;
    // The key is one field however it is given: the nearer layer's wins whole.
    if (nearer.key || nearer.keyFile) {
        merged.key = nearer.key;
        merged.keyFile = nearer.keyFile;
    }
    if (nearer.pid) merged.pid = nearer.pid;
    if (nearer.cid) merged.cid = nearer.cid;
    if (nearer.api) merged.api = nearer.api;
    if (nearer.utf8) merged.utf8 = nearer.utf8;
    if (nearer.timeout) merged.timeout = nearer.timeout;
    return merged;
}

Done ApplyLayer(FormState& form, const FormLayer& layer) {
    if (layer.GivesKeyAndKeyFile()) return Error{kKeyAndKeyFileMessage};
    const auto gbk = [](const std::optional<std::string>& utf8) -> std::optional<GbkText> {
        if (!utf8) return {};
        return ToGbk(Utf8Text(*utf8));
    };
    FormInput input;
    input.host = gbk(layer.host);
    input.port = gbk(layer.port);
    input.key = gbk(layer.key);
    // Reached only without a key in the same layer, as the check above refuses both; the file's
    // key replaces the converted one.
    if (layer.keyFile) {
        auto key = ReadKeyFile(*layer.keyFile);
        if (const Error* error = key.failed()) return *error;
        input.key = std::move(*key);
    }
    input.pid = gbk(layer.pid);
    input.cid = gbk(layer.cid);
    if (layer.api) {
        input.apiType = ParseApiType(*layer.api);
        if (!input.apiType) return Error{"unknown API type " + *layer.api + ": nv, std or raw"};
    }
    if (layer.utf8) input.useUtf8 = *layer.utf8 ? Charset::kUtf8 : Charset::kGbk;
    // The form's message is in code page 936 and is turned into UTF-8 for the caller; the fields
    // read before it stay in the form.
    if (const auto failure = ReadFormInput(form, input)) return Error{ToUtf8(failure->message).bytes()};
    return {};
}

Done CheckAim(const FormLayer& layer) {
    if (layer.host) {
        if (layer.host->empty()) return Error{"an empty host"};
        for (const char c : *layer.host) {
            const auto byte = static_cast<unsigned char>(c);
            // Every byte up to 0x20 is caught, which takes in space, tab, NUL and the other
            // control bytes, along with 0x7F.
            if (byte <= 0x20 || byte == 0x7F) return Error{"a host with white space or a control character"};
        }
    }
    if (layer.port) {
        const auto port = ParseUnsignedText(*layer.port);
        // ParseUnsignedText caps large values at 4294967295, so an over-long number still lands
        // above 65535 and is refused, as is 0.
        if (!port || *port < 1 || *port > 65535) return Error{"a port that is not a whole number from 1 to 65535"};
    }
    return {};
}

}  // namespace orvek
