// Writes what the code page 936 conversions make of every single byte, every
// lead/trail pair, every code point of the basic plane and every two-byte
// UTF-8 start, one line a case ("input output", both in hex). The Windows
// build (the system converter) and the Linux build each write it, and the
// Windows stage compares the two files byte for byte.
#include <cstdio>
#include <string>

#include "codec/codec.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

void Case(std::FILE* out, const char* direction, const std::string& input) {
    const std::string result =
        direction[0] == 'g' ? orvek::GbkToUtf8Text(input) : orvek::Utf8ToGbkText(input);
    std::fprintf(out, "%s %s %s\n", direction, Hex(input).c_str(), Hex(result).c_str());
}

std::string Utf8(unsigned code) {
    std::string s;
    if (code < 0x80) {
        s += static_cast<char>(code);
    } else if (code < 0x800) {
        s += static_cast<char>(0xC0 | (code >> 6));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        s += static_cast<char>(0xE0 | (code >> 12));
        s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (code >> 18));
        s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp936_dump OUTPUT\n");
        return 64;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    for (int b = 1; b < 256; ++b) {
        Case(out, "g", std::string(1, static_cast<char>(b)));
        Case(out, "g", std::string(1, static_cast<char>(b)) + "<a");
    }
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 1; trail < 256; ++trail) {
            Case(out, "g", std::string{static_cast<char>(lead), static_cast<char>(trail), '<'});
        }
    }
    for (unsigned code = 1; code < 0x10000; ++code) Case(out, "u", Utf8(code) + "<");
    // Beyond the basic plane: a spread over every plane, and the tag
    // characters, which some converters drop.
    for (unsigned code = 0x10000; code <= 0x10FFFF; code += 0xFF) Case(out, "u", Utf8(code) + "<");
    for (unsigned code = 0xE0000; code <= 0xE007F; ++code) Case(out, "u", Utf8(code) + "<");
    // Every two-byte start, well-formed or not, cut short, ended by markup, or
    // followed by one or two continuation bytes.
    for (int first = 0x80; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const char a = static_cast<char>(first), b = static_cast<char>(second);
            Case(out, "u", std::string{a, b, '\x80', '<'});
            Case(out, "u", std::string{a, b, '<'});
            Case(out, "u", std::string{a, b, '\x80', '\x80', '<'});
            Case(out, "u", std::string{a, b});
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
