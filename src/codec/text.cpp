// Form percent-encoding and case-insensitive header search.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/codec.h"

namespace orvek {
namespace {

// Any byte of 0x80 or above counts as a lead byte, so 0x80 and 0xFF also take the next byte with
// them.
inline bool IsLead(unsigned char b) { return b >= 0x80; }

// Covers 0x5C-0x7A in one range: the five symbols 0x5C-0x60 and the lower-case letters.
inline bool IsKept(unsigned char b) {
    return (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5A) || (b >= 0x5C && b <= 0x7A);
}

// Clears bit 0x20 of a-z only, so every other byte, including each byte of 0x80 or above, passes
// through unchanged.
inline unsigned char FoldAscii(unsigned char b) {
    return (b >= 0x61 && b <= 0x7A) ? static_cast<unsigned char>(b & ~0x20) : b;
}

// Writes exactly three bytes and no terminator; the caller advances by the returned pointer.
inline char* PutEscaped(char* dst, unsigned char b) {
    static const char kHex[] = "0123456789abcdef";
    dst[0] = '%';
    dst[1] = kHex[b >> 4];
    dst[2] = kHex[b & 0x0F];
    return dst + 3;
}

// Size of the folded pattern buffer, terminator included, so the longest pattern accepted is 511
// bytes.
constexpr std::size_t kPatternRoom = 512;

}  // namespace

char* FormUrlEncode(const char* text, char* out, std::int32_t capacity) {
    if (capacity < 1) return out;
    out[0] = '\0';
    const std::size_t length = std::strlen(text);
    // The worst case turns every byte into three, so "a b" (length 3) needs a capacity of 10 and
    // yields "a%20b"; 64-bit arithmetic keeps 3 * length from overflowing.
    if (static_cast<std::uint64_t>(capacity) < 3 * static_cast<std::uint64_t>(length) + 1) return out;

    const auto* src = reinterpret_cast<const unsigned char*>(text);
    char* dst = out;
    while (*src != 0) {
        const unsigned char b = *src++;
        if (IsKept(b)) {
            *dst++ = static_cast<char>(b);
        } else if (IsLead(b)) {
            // Both bytes of a pair are escaped whatever the trail byte's value, so a trail byte
            // such as 0x41 becomes %41, not 'A'.
            dst = PutEscaped(dst, b);
            // A lead byte at the very end has no partner; the terminator is
            // not part of the text and is never consumed.
            if (*src != 0) dst = PutEscaped(dst, *src++);
        } else {
            dst = PutEscaped(dst, b);
        }
    }
    *dst = '\0';
    return out;
}

const char* FindNoCase(const char* text, const char* pattern) {
    const std::size_t m = std::strlen(pattern);
    if (m >= kPatternRoom) return nullptr;

    // The copy includes the terminator, which fits because m is at most 511; that terminator is
    // what makes a pattern with a lone final lead byte stop cleanly.
    unsigned char folded[kPatternRoom] = {};
    std::memcpy(folded, pattern, m + 1);
    for (std::size_t j = 0; j < m; ++j) {
        if (IsLead(folded[j])) {
            // Skipping keeps a trail byte in the a-z range from being folded, which would make it
            // fail to match the text's exact trail byte.
            ++j;  // the trail byte stays exactly as it is
        } else {
            folded[j] = FoldAscii(folded[j]);
        }
    }

    const std::size_t length = std::strlen(text);
    // Also keeps lastStart from wrapping below zero; an empty pattern passes and matches at the
    // start of the text.
    if (m > length) return nullptr;
    const auto* base = reinterpret_cast<const unsigned char*>(text);
    const std::size_t lastStart = length - m;

    std::size_t p = 0;
    while (p <= lastStart) {
        const unsigned char* at = base + p;
        bool matched = true;
        std::size_t j = 0;
        while (j < m) {
            const unsigned char t = at[j];
            if (IsLead(t)) {
                // at[j + 1] is at most the text's terminator, since p + m <= length.
                if (j + 1 == m || t != folded[j] || at[j + 1] != folded[j + 1]) {
                    matched = false;
                    break;
                }
                j += 2;
            } else {
                // An ASCII text byte folds below 0x80, so it can never equal a lead byte of the
                // pattern.
                if (FoldAscii(t) != folded[j]) {
                    matched = false;
                    break;
                }
                j += 1;
            }
        }
        if (matched) return text + p;
        // Moving by whole characters is what limits match starts to character boundaries; a step
        // of two past lastStart simply ends the loop.
        p += IsLead(*at) ? 2 : 1;
    }
    return nullptr;
}

std::size_t WholeCharacterPrefix(std::string_view text, std::size_t limit) {
    std::size_t length = 0;
    while (length < text.size()) {
        // For example, "a" followed by a two-byte character, with a limit of 2, stops after 'a'
        // and returns 1.
        const std::size_t step = IsLead(static_cast<unsigned char>(text[length])) ? 2 : 1;
        if (length + step > limit || length + step > text.size()) break;
        length += step;
    }
    return length;
}

std::int32_t TextToInteger(const char* text) { return ReadInteger(text).value_or(0); }

std::optional<std::int32_t> ReadInteger(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return std::nullopt;
    // Clamping at 2^31 instead of INT32_MAX lets "-2147483648" read exactly, and each step stays
    // within 64 bits because the largest value before the multiply is 2^31.
    constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    // Only the positive side clamps once more: "99999999999" gives 2147483647.
    return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        std::size_t length = 0;
        // Only the second byte needs a range narrower than a continuation byte; the lead bytes E0,
        // ED, F0 and F4 narrow it.
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;   // no overlong forms
            if (b == 0xED) high = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        } else {
            // Stray continuation bytes, C0, C1 and F5-FF end up here.
            return false;
        }
        // The length check comes first so that s[i + 1] is never read past the end.
        if (i + length > n || s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string TextFileToGbk(std::string_view bytes, bool* wasUtf8) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    bool utf8 = false;
    if (bytes.substr(0, kBom.size()) == kBom) {
        bytes.remove_prefix(kBom.size());
        utf8 = true;
    } else {
        const bool beyondAscii =
            std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // Text that is ASCII alone is kept as it is and reported as not UTF-8; its bytes are the
        // same in either code.
        utf8 = beyondAscii && IsValidUtf8(bytes);
    }
    if (wasUtf8 != nullptr) *wasUtf8 = utf8;
    return utf8 ? Utf8ToGbkText(bytes) : std::string(bytes);
}

std::string Base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        // n input bytes give n + 1 digits and the rest '='; "M" gives "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::string FormUrlEncoded(const std::string& text) {
    std::vector<char> out(3 * text.size() + 1);
    // The buffer has exactly the worst-case size, so the capacity check inside never fails.
    FormUrlEncode(text.c_str(), out.data(), static_cast<std::int32_t>(out.size()));
    return out.data();
}

std::tm LocalCalendar(std::time_t seconds) {
    // The reentrant calls fill this local struct, not the shared static one that localtime and
    // gmtime return.
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    return parts;
}

std::tm UtcCalendar(std::time_t seconds) {
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    return parts;
}

std::optional<std::string> FromBase64(std::string_view text) {
    // Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding only at the very end, at most two.
            if (c == '=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                ++pad;
                // Shifting in zeros keeps the real digits in the top bits, where the output loop
                // takes its bytes from.
                group <<= 6;
                continue;
            }
            const int value = digit(c);
            if (value < 0 || pad > 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // "TQ==" gives a group of 0x4D0000 and one byte, 'M'.
        for (int k = 0; k < 3 - pad; ++k) out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

}  // namespace orvek
