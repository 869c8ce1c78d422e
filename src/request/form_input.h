// The rules the form applies when it reads what the user typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvek {

// Byte limits of the form's texts, counted in code page 936 (a Chinese
// character counts two).
inline constexpr std::size_t kHostLimit = 62;
inline constexpr std::size_t kKeyLimit = 62;
inline constexpr std::size_t kPayloadLimit = 4094;
inline constexpr std::size_t kCidLimit = 30;
inline constexpr std::size_t kPidLimit = 30;

// An unsigned decimal number as the Port edit takes it: only the first 31
// bytes are looked at; blanks and tabs may stand before and after; one
// optional plus sign; a value beyond 32 bits reads as 4294967295; a minus
// sign, an empty text or anything left over is refused, and so is a zero
// whose first character (after the blanks) is not the digit 0.
std::optional<std::uint32_t> ParseUnsignedText(std::string_view text);

// "“请填入不多于%1个的字符。”" with the limit, code page 936.
std::string TooLongMessage(std::size_t limit);
// "“请填入一个正整数。”", code page 936.
extern const char kNotAnUnsignedNumberMessage[];

}  // namespace orvek
