// FormUrlEncode with any capacity: never a byte beyond it, always terminated
// within it, and with enough room the encoding decodes back to the text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t capacity;
    std::memcpy(&capacity, data, 4);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::string zeroTerminated = text.c_str();  // the text as a C string sees it
    const std::int64_t room = 3 * static_cast<std::int64_t>(zeroTerminated.size()) + 1;
    // The buffer is exactly as large as the capacity claims (or as the
    // encoding can use), so AddressSanitizer sees any write beyond it.
    const std::int64_t real = capacity < 0 ? 0 : std::min<std::int64_t>(capacity, room + 8);
    const std::int32_t passed = capacity > real ? static_cast<std::int32_t>(real) : capacity;
    std::vector<char> out(static_cast<std::size_t>(real));
    const std::vector<char> input(text.c_str(), text.c_str() + zeroTerminated.size() + 1);
    orvek::FormUrlEncode(input.data(), out.data(), passed);
    if (passed < 1) return 0;
    const std::size_t length = strnlen(out.data(), out.size());
    if (length >= static_cast<std::size_t>(passed)) __builtin_trap();
    if (passed < room) {
        if (length != 0) __builtin_trap();
        return 0;
    }
    std::string decoded;
    for (std::size_t i = 0; i < length; ++i) {
        if (out[i] == '%') {
            decoded.push_back(static_cast<char>(std::stoi(std::string(out.data() + i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(out[i]);
        }
    }
    if (decoded != zeroTerminated) __builtin_trap();
    return 0;
}
