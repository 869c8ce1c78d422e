// The operations of each interface family and their sample payloads.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/text_kinds.h"
#include "request/protocol.h"

namespace orvek {

// The operation code is the character of OpLetters at the entry's position.
inline constexpr char OpLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The code a sample carries when no entry of the family is selected.
inline constexpr char kNoOperationCode = '?';

// Entry texts (code page 936) of each family, in list order.
std::span<const char* const> OperationCatalogue(ActionKind action);
// The position in family `action`'s list of an operation named by its code
// letter ("3", "A", either case) or by its position ("10"); nothing for
// one the family does not have.
std::optional<int> OperationPosition(ActionKind action, std::string_view code);

// The OP list the dialog opens with: family 0's first 17 entries, then
// "H-查预录/业务单" and an empty 19th entry.
std::span<const char* const> StartOperationList();

struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime CurrentLocalTime();
// "YYYY.MM.DD hh:mm:ss", the platform's date format, as samples carry it.
std::string PlatformDate(const LocalTime& time);
// Whether `text` is written as PlatformDate writes a time (its digits and
// marks; whether it is a real date is not asked).
bool HasPlatformDateShape(std::string_view text);

// The sample payload (code page 936, lines joined by CR LF) of operation
// `opIndex` of family `action`, with the terminal number, the customer
// account and `now` inserted verbatim. Nothing for an unknown family: the
// caller keeps the payload it has.
std::optional<GbkText> BuildSamplePayload(ActionKind action, int opIndex, const GbkText& pid, const GbkText& cid,
                                          const LocalTime& now);

}  // namespace orvek
