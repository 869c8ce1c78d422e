// FindNoCase: a match lies inside the text, starts on a character boundary
// and really matches; a miss is confirmed by trying every boundary.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

unsigned char Fold(unsigned char b) { return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 32) : b; }

// A byte of 0x80 or more starts a pair whose two bytes must match exactly, and a pair cut off by
// the pattern's end fails; other bytes match ignoring ASCII case.
bool MatchesAt(const unsigned char* text, const unsigned char* pattern, std::size_t m) {
    for (std::size_t j = 0; j < m;) {
        if (text[j] >= 0x80) {
            if (j + 1 == m || text[j] != pattern[j] || text[j + 1] != pattern[j + 1]) return false;
            j += 2;
        } else {
            if (Fold(text[j]) != Fold(pattern[j])) return false;
            j += 1;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The pattern length runs from 0 to size - 2: with size 10 and bytes 0x00 0x0B, 11 % 9 gives
    // 2, so the pattern takes two bytes and the text takes six.
    const std::size_t split = static_cast<std::size_t>(data[0] << 8 | data[1]) % (size - 1);
    const std::string pattern(reinterpret_cast<const char*>(data + 2), split);
    const std::string text(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);
    // Both are cut at their first zero byte, as FindNoCase sees them.
    const std::vector<char> p(pattern.c_str(), pattern.c_str() + std::strlen(pattern.c_str()) + 1);
    const std::vector<char> t(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
    const char* found = orvek::FindNoCase(t.data(), p.data());
    const std::size_t m = std::strlen(p.data()), n = std::strlen(t.data());
    const auto* tb = reinterpret_cast<const unsigned char*>(t.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(p.data());
    // The first boundary where the pattern matches, found the slow way.
    std::size_t expected = SIZE_MAX;
    // With a pattern of 512 bytes or more, expected stays SIZE_MAX, so FindNoCase must report a
    // miss.
    if (m < 512) {
        // The loop steps two bytes past a byte of 0x80 or more, so it tries only character
        // boundaries.
        for (std::size_t at = 0; at + m <= n; at += tb[at] >= 0x80 ? 2 : 1) {
            if (MatchesAt(tb + at, pb, m)) {
                expected = at;
                break;
            }
        }
    }
    const std::size_t got = found == nullptr ? SIZE_MAX : static_cast<std::size_t>(found - t.data());
    if (got != expected) __builtin_trap();
    return 0;
}
