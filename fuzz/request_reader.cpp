// The reader of signed requests on any bytes a client may send: whatever it
// reads as a request, a request made again from that form reads the same.
#include <cstdint>
#include <string>
#include <variant>

#include "request/assembly.h"
#include "request/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto read = orvek::ReadRequestForm(bytes);
    const orvek::ReadForm* form = read ? &*read : nullptr;
    if (form == nullptr) return 0;
    const orvek::FormState& f = form->form;
    if (!orvek::IsKnown(f.action) || !orvek::IsKnown(f.apiType)) __builtin_trap();
    (void)orvek::SignedRequest{f.action, f.apiType, bytes}.Verifies("key");
    // A payload the form can hold (no zero byte, which ends a form's text) in
    // code page 936 comes back as it was.
    if (orvek::SendsUtf8(f.useUtf8) || f.payload.bytes().find('\0') != std::string::npos) return 0;
    const auto again = orvek::AssembleRequest(orvek::GbkText("key"), f.payload, orvek::Charset::kGbk, f.apiType, f.action, orvek::GbkText("h"));
    if (!again) __builtin_trap();
    const auto reread = orvek::ReadRequestForm(again->header + again->body);
    const orvek::ReadForm* second = reread ? &*reread : nullptr;
    if (second == nullptr || second->form.payload != f.payload || second->form.action != f.action ||
        second->form.apiType != f.apiType || second->form.pid != f.pid || second->form.opIndex != f.opIndex) {
        __builtin_trap();
    }
    return 0;
}
