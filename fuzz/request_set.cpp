// A request set's text: any bytes are either read into a set whose every
// request is complete, or refused with a message that names the file and a
// place in it; nothing crashes, hangs or throws.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "sets/request_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A directory that holds no payload files: every payload_file is refused.
    const auto loaded = orvek::sets::ParseRequestSet(text, "/nonexistent-orvek-fuzz/set.toml");
    if (const auto* error = loaded.failed()) {
        if (error->reason.rfind("/nonexistent-orvek-fuzz/set.toml:", 0) != 0) __builtin_trap();
        return 0;
    }
    const auto& set = (*loaded);
    if (set.requests.empty()) __builtin_trap();
    for (const auto& request : set.requests) {
        if (!orvek::IsKnown(request.family) || request.operation < 0 || request.line < 1) __builtin_trap();
        if (request.expect.kind == orvek::sets::Expectation::Kind::kCodes && request.expect.codes.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
