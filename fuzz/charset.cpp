// Code page 936 <-> UTF-8 with any capacity: exact-size buffers, output
// terminated and zero-filled within capacity.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

// Traps when the output has no zero byte within capacity, or when any byte after the first zero is
// not zero; with capacity 0 only the call itself is exercised.
void Check(char* (*convert)(const char*, char*, std::size_t), const std::string& text, std::size_t capacity) {
    // The input stops at its first zero byte and sits in an exact-size heap buffer, so a read past
    // its terminator leaves the buffer.
    const std::vector<char> input(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
    std::vector<char> out(capacity);
    convert(input.data(), out.data(), capacity);
    if (capacity == 0) return;
    const std::size_t length = strnlen(out.data(), capacity);
    if (length >= capacity) __builtin_trap();
    for (std::size_t i = length; i < capacity; ++i) {
        if (out[i] != '\0') __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Big-endian from the first two bytes: 0x01 0x02 gives 258, kept below 20000.
    const std::size_t capacity = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % 20000;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    Check(orvek::GbkToUtf8, text, capacity);
    Check(orvek::Utf8ToGbk, text, capacity);
    return 0;
}
