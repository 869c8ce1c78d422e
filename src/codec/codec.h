// Digest and text codecs shared by request assembly and the exchange worker.
//
// All texts are zero-terminated byte strings in code page 936 unless a
// function says otherwise. Every routine here uses one rule for double-byte
// characters: a byte of 0x80 or above is a lead byte and the byte after it is
// its trail byte, whatever that byte's value. No routine keeps state between
// calls, and every output goes into a buffer the caller supplies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/text_kinds.h"

namespace orvek {

// Incremental MD5 state (RFC 1321).
struct Md5Context {
    std::uint32_t state[4];   // A, B, C, D; the digest after Md5Final
    std::uint32_t count[2];   // message length in bits, low word first
    std::uint8_t buffer[64];  // the bytes of the block not yet complete
};

void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, const void* bytes, std::uint32_t count);
// Pads and closes the message; the digest is left in context.state.
void Md5Final(Md5Context& context);

// Writes the 32 lower-case hex digits of the MD5 of `count` bytes and a
// terminating zero to `out` (at least 33 bytes). Does not stop at zero bytes.
char* Md5HexDigest(const void* bytes, std::uint32_t count, char* out);

// The program's own form percent-encoding: digits, letters and 0x5C-0x60 are
// kept, every other byte becomes %xx (lower-case hex), and both bytes of a
// double-byte character are always encoded. `capacity` counts the terminator;
// when it is below 3 * strlen(text) + 1 the output is the empty string.
// A capacity below 1 leaves `out` untouched.
char* FormUrlEncode(const char* text, char* out, std::int32_t capacity);
// The same into a string always long enough: nothing of `text` (up to its
// first zero byte, as the form's texts end) is ever dropped.
std::string FormUrlEncoded(const std::string& text);

// Code page 936 to UTF-8, byte for byte as the Windows converter does it on
// every system: a lead byte takes the next byte with it; a pair that cannot
// be one, or a lead byte that ends the text, becomes '?'; unassigned pairs
// become private-use characters and 0xFF becomes U+F8F5. The output is
// zero-terminated within `capacity`; a text whose UTF-8 form does not fit is
// cut at a character boundary. After a conversion every byte of `out` from
// the terminator up to `capacity` is zero. A capacity of 0 leaves `out`
// untouched.
char* GbkToUtf8(const char* text, char* out, std::size_t capacity);

// UTF-8 to code page 936, for reading what the user typed, as the Windows
// converter does it on every system: a look-alike ("best fit") where code
// page 936 lacks a character, else '?'; a malformed sequence becomes '?', and
// one cut short by the end of the text swallows the rest. The output is
// zero-terminated within `capacity` and never ends in half a double-byte
// character; the rest of `out` up to `capacity` is zero.
char* Utf8ToGbk(const char* text, char* out, std::size_t capacity);

// Whole-text forms of the two conversions, with room for any result; the
// text ends at its first zero byte, as a zero-terminated text would.
std::string GbkToUtf8Text(std::string_view gbk);
std::string Utf8ToGbkText(std::string_view utf8);
// The same between the typed kinds: where one kind of text becomes the other.
Utf8Text ToUtf8(const GbkText& text);
GbkText ToGbk(const Utf8Text& text);

// A code point appended to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// values beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);
// `seconds` since 1970 as a calendar time in the local time zone, or in UTC,
// by each system's thread-safe call.
std::tm LocalCalendar(std::time_t seconds);
std::tm UtcCalendar(std::time_t seconds);

// And back; nothing for text that is not base64.
std::optional<std::string> FromBase64(std::string_view text);

// A text file's bytes as code page 936. A file that starts with the UTF-8
// byte order mark (which is dropped), or that is well-formed UTF-8 with at
// least one character beyond ASCII, is read as UTF-8; any other is taken to
// be code page 936 already. `wasUtf8`, when given, tells which it was.
std::string TextFileToGbk(std::string_view bytes, bool* wasUtf8 = nullptr);

// A file path from UTF-8 text (a command-line argument, a request file's
// field). Windows reads a narrow path in its ANSI code page, which would lose
// Chinese names; this goes through the system's wide form instead.
std::filesystem::path Utf8Path(std::string_view utf8);
// The other way: a path as UTF-8 text, for messages and reports.
std::string PathUtf8(const std::filesystem::path& path);

// Case-insensitive search that steps over double-byte characters: a match
// starts only on a character boundary, ASCII letters match regardless of
// case, every other byte must match exactly. Patterns of 512 bytes or more
// are never found. Returns a pointer into `text`, or nullptr.
const char* FindNoCase(const char* text, const char* pattern);

// The length of the longest prefix of `text` (code page 936) of at most
// `limit` bytes that does not end inside a double-byte character. A final
// lead byte without its trail byte is left out as well.
std::size_t WholeCharacterPrefix(std::string_view text, std::size_t limit);

// The standard text-to-integer reading (as atoi): leading white space, an
// optional sign, then decimal digits up to the first other character; 0 when
// no digit follows. Values beyond the 32-bit range saturate to its ends
// instead of overflowing.
std::int32_t TextToInteger(const char* text);
// The same reading, but nothing when no digit follows the blanks and sign:
// tells an answer that starts with "0" from one with no number at all.
std::optional<std::int32_t> ReadInteger(const char* text);

}  // namespace orvek
