// The platform's documented failure codes, one table per interface family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "request/protocol.h"

namespace orvek {

struct ReturnCodeEntry {
    std::int32_t code;
    char message[256];  // code page 936, zero-terminated, at most 255 bytes
};

// Entries in insertion order; lookups scan linearly from the first.
class ReturnCodeTable {
public:
    // Appends one entry; a message longer than 255 bytes is cut at a
    // character boundary.
    void Add(std::int32_t code, const char* message);
    // The message of the first entry with `code`, or "未知错误！".
    const char* Find(std::int32_t code) const;

    const std::vector<ReturnCodeEntry>& entries() const { return entries_; }

private:
    std::vector<ReturnCodeEntry> entries_;
};

// "未知错误！", code page 936.
// The platform's result codes by name; the tables in return_codes.cpp give
// each its text. A code above 0 is success (IsSuccessCode).
namespace code {
inline constexpr std::int32_t kSuccess = 1;
// Shared by the three families.
inline constexpr std::int32_t kNoUser = -1;         // no system user for the terminal
inline constexpr std::int32_t kNoSignature = -6;
inline constexpr std::int32_t kBadSignature = -7;
inline constexpr std::int32_t kDatabase = -9;
inline constexpr std::int32_t kBadOperation = -10;  // <OP>, or <KIND> in scans and bags
inline constexpr std::int32_t kBadDate = -11;
inline constexpr std::int32_t kBadPid = -12;
inline constexpr std::int32_t kDateFormat = -16;
// Checkpoint scans and bags.
inline constexpr std::int32_t kVersion = -4;
inline constexpr std::int32_t kUnauthorised = -8;

namespace general {
inline constexpr std::int32_t kNoCustomer = -2;
inline constexpr std::int32_t kBadData = -5;
inline constexpr std::int32_t kBadCid = -13;
inline constexpr std::int32_t kBadNum = -14;
inline constexpr std::int32_t kNoSign = -15;  // a delivery without <SIGN>
inline constexpr std::int32_t kBadDdn = -17;
inline constexpr std::int32_t kNoItem = -102;
inline constexpr std::int32_t kNoPrice = -103;
inline constexpr std::int32_t kDestinationNotServed = -104;
inline constexpr std::int32_t kNoOpenDispatch = -105;
inline constexpr std::int32_t kNoDispatch = -106;
inline constexpr std::int32_t kDispatchNotOpen = -107;
}  // namespace general

namespace scan {
inline constexpr std::int32_t kNoRecord = -2;  // no item, or a bag not sealed
inline constexpr std::int32_t kDelivered = -3;
inline constexpr std::int32_t kBadNum = -5;
inline constexpr std::int32_t kBadTrackInfo = -13;
inline constexpr std::int32_t kBadExtra = -14;
inline constexpr std::int32_t kBadNextStation = -15;
}  // namespace scan

namespace bag {
inline constexpr std::int32_t kNoRecord = -2;
inline constexpr std::int32_t kDuplicate = -3;
inline constexpr std::int32_t kBadXno = -13;
inline constexpr std::int32_t kBadNum = -14;
inline constexpr std::int32_t kBadAwb = -15;
inline constexpr std::int32_t kNoPieces = -101;  // a multi-piece item
inline constexpr std::int32_t kNoItem = -102;
inline constexpr std::int32_t kNoCustomer = -112;
inline constexpr std::int32_t kNoBalance = -113;
inline constexpr std::int32_t kNoBalanceOverdue = -114;
inline constexpr std::int32_t kLoadNoBag = -202;
inline constexpr std::int32_t kLoadNotSealed = -203;
inline constexpr std::int32_t kLoadAlreadyLoaded = -204;
inline constexpr std::int32_t kSealNoBag = -302;
inline constexpr std::int32_t kSealEmpty = -303;
inline constexpr std::int32_t kSealAlreadySealed = -304;
}  // namespace bag
}  // namespace code

extern const char kUnknownReturnCode[];

// Fills the three process-wide tables; later calls change nothing.
void FillReturnCodeTables();
// The table of family `action`, or nullptr outside 0 to 2. Filled on first use.
const ReturnCodeTable* ReturnCodeTableFor(ActionKind action);

// The meaning of `code` in family `action`'s table; "未知错误！" when the
// table has no such code or the family is unknown.
const char* DescribeReturnCode(ActionKind action, std::int32_t code);

// What a result code says, code page 936: "成功" for a success, else its
// meaning in family `action`'s table. The one text for a code wherever an
// exchange's verdict is written in a word.
const char* CodeMeaning(ActionKind action, std::int32_t code);

// "失败返回码含义:\r\n", then "%d \t%s\r\n" per entry in insertion order; the
// heading alone for an unknown family.
std::string FormatReturnCodeList(ActionKind action);

}  // namespace orvek
