// Code page 936 <-> UTF-8 conversion.
//
// A malformed or unmappable byte never fails the whole text: it is replaced,
// as the Windows converter does, so that a stray byte in a payload cannot
// silently empty the request.
#include <cstring>
#include <string>

#include "codec/codec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include <iconv.h>
#endif

namespace orvek {
namespace {

bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

#ifdef _WIN32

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

std::string DecodeGbk(const char* text) { return Convert(text, 936, CP_UTF8); }
std::string EncodeGbk(const char* text) { return Convert(text, CP_UTF8, 936); }

#else

// The Windows converter is the reference: a text signed on one system must
// give the same bytes on the other, so the rules below reproduce what it
// does with every byte that is not plain, well-formed text.

constexpr char kReplacement = '?';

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

iconv_t ToUnicode() {
    thread_local Converter converter("UTF-8", "CP936");
    return converter.Ok() ? converter.Get() : nullptr;
}
iconv_t FromUnicode() {
    thread_local Converter converter("CP936", "UTF-8");
    return converter.Ok() ? converter.Get() : nullptr;
}

bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// The character of one well-formed double-byte pair, or 0 when code page
// 936 assigns none.
char32_t MappedPair(unsigned char lead, unsigned char trail) {
    iconv_t cd = ToUnicode();
    if (cd == nullptr) return 0;
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8];
    char* src = in;
    char* dst = out;
    std::size_t inLeft = 2, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return 0;
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    const std::size_t n = static_cast<std::size_t>(dst - out);
    if (n == 2) return static_cast<char32_t>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
    if (n == 3) return static_cast<char32_t>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
    return 0;
}

// Windows gives every pair that code page 936 leaves unassigned a character
// of the private use area: the three user-defined blocks in order, then the
// remaining holes of the table in code order from U+E766.
constexpr char32_t kHolesStart = 0xE766;
constexpr char32_t kPrivateUseEnd = 0xE864;

std::optional<char32_t> UserDefinedPair(unsigned char lead, unsigned char trail) {
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) return 0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1);
    if (lead >= 0xF8 && trail >= 0xA1) return 0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1);
    if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0) {
        return 0xE4C6 + (lead - 0xA1) * 96 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
    }
    return std::nullopt;
}

// The unassigned pairs outside the user-defined blocks, in code order;
// worked out once, on the first unassigned pair met.
const std::vector<std::uint16_t>& Holes() {
    static const std::vector<std::uint16_t> holes = [] {
        std::vector<std::uint16_t> list;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const auto l = static_cast<unsigned char>(lead), t = static_cast<unsigned char>(trail);
                if (!IsTrail(t) || UserDefinedPair(l, t) || MappedPair(l, t) != 0) continue;
                list.push_back(static_cast<std::uint16_t>(lead << 8 | trail));
            }
        }
        return list;
    }();
    return holes;
}

char32_t UnassignedPair(unsigned char lead, unsigned char trail) {
    if (const auto user = UserDefinedPair(lead, trail)) return *user;
    const auto& holes = Holes();
    const auto at = std::lower_bound(holes.begin(), holes.end(), static_cast<std::uint16_t>(lead << 8 | trail));
    if (at == holes.end() || *at != (lead << 8 | trail)) return kReplacement;
    return kHolesStart + static_cast<char32_t>(at - holes.begin());
}

// The pair Windows writes for a private-use character, or 0.
std::uint16_t PrivateUsePair(char32_t code) {
    if (code >= 0xE000 && code < 0xE234) {
        const unsigned i = code - 0xE000;
        return static_cast<std::uint16_t>((0xAA + i / 94) << 8 | (0xA1 + i % 94));
    }
    if (code >= 0xE234 && code < 0xE4C6) {
        const unsigned i = code - 0xE234;
        return static_cast<std::uint16_t>((0xF8 + i / 94) << 8 | (0xA1 + i % 94));
    }
    if (code >= 0xE4C6 && code < kHolesStart) {
        const unsigned i = code - 0xE4C6, column = i % 96;
        return static_cast<std::uint16_t>((0xA1 + i / 96) << 8 | (0x40 + column + (column >= 0x3F ? 1 : 0)));
    }
    if (code >= kHolesStart && code <= kPrivateUseEnd) {
        const auto& holes = Holes();
        const std::size_t i = code - kHolesStart;
        return i < holes.size() ? holes[i] : 0;
    }
    return 0;
}

// Characters that Windows writes as a look-alike of code page 936 (its
// "best fit") rather than as '?'.
struct BestFit {
    char16_t code;
    std::uint16_t bytes;  // one byte, or a pair with its lead byte high
};
constexpr BestFit kBestFit[] = {
#include "codec/cp936_best_fit.inc"
};

// Appends what iconv takes of [s, stop) to `out`, given room for `growth`
// output bytes per input byte, and returns where it stopped: at `stop`, or
// at the first character it could not convert.
const unsigned char* ConvertRun(iconv_t cd, const unsigned char* s, const unsigned char* stop, std::size_t growth,
                                std::string& out) {
    if (cd == nullptr || stop <= s) return s;
    const std::size_t used = out.size();
    out.resize(used + growth * static_cast<std::size_t>(stop - s));
    char* src = const_cast<char*>(reinterpret_cast<const char*>(s));
    std::size_t inLeft = static_cast<std::size_t>(stop - s);
    char* dst = out.data() + used;
    std::size_t outLeft = out.size() - used;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &inLeft, &dst, &outLeft);
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return reinterpret_cast<const unsigned char*>(src);
}

// One character of code page 936 the way Windows decodes it; advances `s`.
void DecodeOne(const unsigned char*& s, std::string& out) {
    const unsigned char b = *s;
    if (b == 0x80) {
        AppendUtf8(out, 0x20AC);
        ++s;
    } else if (b == 0xFF) {
        AppendUtf8(out, 0xF8F5);
        ++s;
    } else if (s[1] == 0) {  // a lead byte that ends the text
        out += kReplacement;
        ++s;
    } else {  // a lead byte takes the next byte with it, whatever it is
        const unsigned char t = s[1];
        s += 2;
        if (!IsTrail(t)) {
            out += kReplacement;
            return;
        }
        // iconv stopped here, so code page 936 assigns the pair nothing.
        AppendUtf8(out, UnassignedPair(b, t));
    }
}

std::string DecodeGbk(const char* text) {
    std::string out;
    const std::size_t length = std::strlen(text);
    out.reserve(length * 3 / 2 + 1);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const auto* end = s + length;
    iconv_t cd = ToUnicode();
    while (s < end) {
        if (*s < 0x80) {
            out += static_cast<char>(*s++);
            continue;
        }
        // A run of well-formed text goes through in one call; whatever iconv
        // stops at is decoded by the rules above.
        s = ConvertRun(cd, s, end, 3, out);  // a byte never needs more than three
        if (s >= end) break;
        DecodeOne(s, out);
    }
    return out;
}

// One UTF-8 character the way the Windows converter reads it: a code point,
// or nothing for a malformed sequence. Advances `s`; `end` is the text's
// terminating zero, which counts as part of the text, so a sequence cut
// short by the end of the text swallows the rest of it.
std::optional<char32_t> ReadUtf8(const unsigned char*& s, const unsigned char* end) {
    const unsigned char b = *s++;
    if (b < 0x80) return b;
    std::size_t more;
    char32_t code;
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1, code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2, code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3, code = b & 0x07;
    } else {
        return std::nullopt;
    }
    if (more > static_cast<std::size_t>(end - s) + 1) {
        s = end;
        return std::nullopt;
    }
    // Bytes are taken one by one and the value so far judged as soon as it
    // shows a fault; what was taken up to then is the malformed sequence.
    for (std::size_t left = more; left > 0; --left) {
        const unsigned char c = static_cast<unsigned char>(*s ^ 0x80);
        if (c >= 0x40) return std::nullopt;  // not a continuation byte: not taken
        const char32_t next = code << 6 | c;
        if (more == 3 && left == 2 && next >= (0x110000 >> 6)) return std::nullopt;  // beyond U+10FFFF: not taken
        ++s;
        code = next;
        if (left == 3 && code < 0x10) return std::nullopt;  // overlong four-byte form
        if (left == 2 && code < 0x20) return std::nullopt;  // overlong three-byte form
        if (more == 2 && left == 2 && code >= (0xD800 >> 6) && code <= (0xDFFF >> 6)) return std::nullopt;  // surrogate
    }
    return code;
}

void EncodeOne(char32_t code, std::string& out) {
    if (code >= 0x10000) {  // two UTF-16 units, neither of which has a form
        out += kReplacement;
        out += kReplacement;
        return;
    }
    std::uint16_t bytes = 0;
    if (code == 0xF8F5) {
        bytes = 0xFF;
    } else if (code >= 0xE000 && code <= kPrivateUseEnd) {
        bytes = PrivateUsePair(code);
    } else {
        const auto fit = std::lower_bound(std::begin(kBestFit), std::end(kBestFit), code,
                                          [](const BestFit& entry, char32_t c) { return entry.code < c; });
        if (fit != std::end(kBestFit) && fit->code == code) bytes = fit->bytes;
    }
    if (bytes == 0) {
        out += kReplacement;
    } else {
        if (bytes > 0xFF) out += static_cast<char>(bytes >> 8);
        out += static_cast<char>(bytes & 0xFF);
    }
}

std::string EncodeGbk(const char* text) {
    std::string out;
    const std::size_t length = std::strlen(text);
    out.reserve(length + 1);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const auto* end = s + length;
    iconv_t cd = FromUnicode();
    const unsigned char* stop = nullptr;  // the next byte that starts a character beyond the basic plane
    while (s < end) {
        if (*s < 0x80) {
            out += static_cast<char>(*s++);
            continue;
        }
        // iconv is given the text only up to the next character beyond the
        // basic plane: none has a code page 936 form, and iconv would drop
        // some of them (the tag characters) without a word.
        if (stop == nullptr || stop < s) stop = std::find_if(s, end, [](unsigned char b) { return b >= 0xF0; });
        s = ConvertRun(cd, s, stop, 1, out);  // never more bytes than UTF-8
        if (s >= end) break;
        const auto code = ReadUtf8(s, end);
        if (code) {
            EncodeOne(*code, out);
        } else {
            out += kReplacement;
        }
    }
    return out;
}

#endif

// Copies `whole` into `out` up to `capacity - 1` bytes without splitting a
// character, then zero-fills the rest of `out`.
void CopyWhole(const std::string& whole, char* out, std::size_t capacity, bool gbk) {
    std::size_t keep = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(whole.data());
    while (keep < whole.size()) {
        std::size_t step = 1;
        if (gbk) {
            if (IsLead(s[keep])) step = 2;
        } else {
            while (keep + step < whole.size() && (s[keep + step] & 0xC0) == 0x80) ++step;
        }
        if (keep + step > capacity - 1 || keep + step > whole.size()) break;
        keep += step;
    }
    std::memcpy(out, whole.data(), keep);
    std::memset(out + keep, 0, capacity - keep);
}

}  // namespace

char* GbkToUtf8(const char* text, char* out, std::size_t capacity) {
    if (capacity == 0) return out;
    CopyWhole(DecodeGbk(text), out, capacity, false);
    return out;
}

char* Utf8ToGbk(const char* text, char* out, std::size_t capacity) {
    if (capacity == 0) return out;
    CopyWhole(EncodeGbk(text), out, capacity, true);
    return out;
}

std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A text ends at its first zero byte, as a zero-terminated one would.
std::string GbkToUtf8Text(std::string_view gbk) {
    return DecodeGbk(std::string(gbk.substr(0, gbk.find('\0'))).c_str());
}

std::string Utf8ToGbkText(std::string_view utf8) {
    return EncodeGbk(std::string(utf8.substr(0, utf8.find('\0'))).c_str());
}

Utf8Text ToUtf8(const GbkText& text) { return Utf8Text(GbkToUtf8Text(text.view())); }

GbkText ToGbk(const Utf8Text& text) { return GbkText(Utf8ToGbkText(text.view())); }

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace orvek
