// A baseline file's text: any bytes are either read into answers that each
// have a name, a family of the three and an ending, or refused with a
// message naming the file; nothing crashes, hangs or throws.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "sets/baseline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto loaded = orvek::sets::ParseBaseline(text, "base.toml");
    if (const auto* error = loaded.failed()) {
        if (error->reason.rfind("base.toml", 0) != 0) __builtin_trap();
        return 0;
    }
    for (const auto& answer : (*loaded).answers) {
        if (!orvek::IsKnown(answer.family)) __builtin_trap();
    }
    return 0;
}
