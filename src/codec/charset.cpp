// Code page 936 <-> UTF-8 conversion.
//
// A malformed or unmappable byte never fails the whole text: it is replaced,
// as the Windows converter does, so that a stray byte in a payload cannot
// silently empty the request.
#include <cstring>
#include <string>

#include "codec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace orvek {
namespace {

#ifdef _WIN32

// Copies `src` into `out` up to `capacity - 1` bytes without splitting a
// character, then zero-fills the rest of `out`.
void CopyWhole(const std::string& src, char* out, std::size_t capacity, bool gbk) {
    std::size_t keep = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(src.data());
    while (keep < src.size()) {
        std::size_t step;
        if (gbk) {
            step = s[keep] >= 0x80 ? 2 : 1;
        } else {
            step = 1;
            while (keep + step < src.size() && (s[keep + step] & 0xC0) == 0x80) ++step;
        }
        if (keep + step > capacity - 1 || keep + step > src.size()) break;
        keep += step;
    }
    std::memcpy(out, src.data(), keep);
    std::memset(out + keep, 0, capacity - keep);
}

std::string Convert(const char* text, UINT from, UINT to) {
    const int wide = MultiByteToWideChar(from, 0, text, -1, nullptr, 0);
    if (wide <= 0) return {};
    std::wstring units(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(from, 0, text, -1, units.data(), wide);
    const int bytes = WideCharToMultiByte(to, 0, units.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(to, 0, units.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    result.resize(std::strlen(result.c_str()));
    return result;
}

#else

constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kGbkReplacement = '?';

// Length of the well-formed UTF-8 sequence at `s` (with `left` bytes
// available), or 0 when the bytes there do not start one.
std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t left) {
    const unsigned char b = s[0];
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (left < length) return 0;
    if (s[1] < lo || s[1] > hi) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    }
    return length;
}

// A lead byte followed by a byte that could be its trail: the pair is one
// (unmapped) character and is replaced as one.
bool IsGbkPairShape(const unsigned char* s, std::size_t left) {
    return left >= 2 && s[0] >= 0x81 && s[0] <= 0xFE && s[1] >= 0x40 && s[1] <= 0xFE && s[1] != 0x7F;
}

// One converter per thread and direction: iconv descriptors carry shift
// state, so they must not be shared, and opening one per call would cost a
// heap allocation every time.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

private:
    iconv_t cd_;
};

enum class Direction { kGbkToUtf8, kUtf8ToGbk };

// Converts `text` into `out` (capacity >= 1, already zero-filled), replacing
// what the converter rejects and stopping before a character that does not
// fit.
void ConvertInto(Direction direction, const char* text, char* out, std::size_t capacity) {
    thread_local Converter toUtf8("UTF-8", "CP936");
    thread_local Converter toGbk("CP936", "UTF-8");
    const Converter& converter = direction == Direction::kGbkToUtf8 ? toUtf8 : toGbk;
    if (!converter.Ok()) return;
    iconv_t cd = converter.Get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    char* in = const_cast<char*>(text);
    std::size_t inLeft = std::strlen(text);
    char* dst = out;
    std::size_t outLeft = capacity - 1;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;  // E2BIG: the output is full
        const bool truncated = errno == EINVAL;  // an incomplete character ends the text
        const auto* at = reinterpret_cast<const unsigned char*>(in);
        std::size_t skip;
        if (direction == Direction::kGbkToUtf8) {
            skip = IsGbkPairShape(at, inLeft) ? 2 : 1;
            if (outLeft < sizeof kUtf8Replacement - 1) break;
            std::memcpy(dst, kUtf8Replacement, sizeof kUtf8Replacement - 1);
            dst += sizeof kUtf8Replacement - 1;
            outLeft -= sizeof kUtf8Replacement - 1;
        } else {
            const std::size_t whole = Utf8SequenceLength(at, inLeft);
            skip = truncated ? inLeft : whole == 0 ? 1 : whole;
            if (outLeft < 1) break;
            *dst++ = kGbkReplacement;
            --outLeft;
        }
        in += skip;
        inLeft -= skip;
    }
}

#endif

}  // namespace

char* GbkToUtf8(const char* text, char* out, std::size_t capacity) {
    if (capacity == 0) return out;
#ifdef _WIN32
    CopyWhole(Convert(text, 936, CP_UTF8), out, capacity, false);
#else
    std::memset(out, 0, capacity);
    ConvertInto(Direction::kGbkToUtf8, text, out, capacity);
#endif
    return out;
}

char* Utf8ToGbk(const char* text, char* out, std::size_t capacity) {
    if (capacity == 0) return out;
#ifdef _WIN32
    CopyWhole(Convert(text, CP_UTF8, 936), out, capacity, true);
#else
    std::memset(out, 0, capacity);
    ConvertInto(Direction::kUtf8ToGbk, text, out, capacity);
#endif
    return out;
}

std::string GbkToUtf8Text(std::string_view gbk) {
    const std::string text(gbk.substr(0, gbk.find('\0')));
    // A code page 936 byte never needs more than three UTF-8 bytes, a
    // replaced malformed byte included.
    std::string out(3 * text.size() + 1, '\0');
    GbkToUtf8(text.c_str(), out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string Utf8ToGbkText(std::string_view utf8) {
    const std::string text(utf8.substr(0, utf8.find('\0')));
    // Code page 936 never needs more bytes than UTF-8 for the same text.
    std::string out(text.size() + 1, '\0');
    Utf8ToGbk(text.c_str(), out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace orvek
