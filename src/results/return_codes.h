// The platform's documented failure codes, one table per interface family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
extern const char kUnknownReturnCode[];

// Fills the three process-wide tables; later calls change nothing.
void FillReturnCodeTables();
// The table of family `action`, or nullptr outside 0 to 2. Filled on first use.
const ReturnCodeTable* ReturnCodeTableFor(int action);

// The meaning of `code` in family `action`'s table; "未知错误！" when the
// table has no such code or the family is unknown.
const char* DescribeReturnCode(int action, std::int32_t code);

// "失败返回码含义:\r\n", then "%d \t%s\r\n" per entry in insertion order; the
// heading alone for an unknown family.
std::string FormatReturnCodeList(int action);

}  // namespace orvek
