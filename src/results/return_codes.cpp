/*
 * Holds per-family tables of the platform's failure codes and their texts, and answers lookups
 * against them. The three constant arrays are copied into ReturnCodeTable objects the first time
 * AllTables is called. ReturnCodeTableFor picks a family's table, which CodeMeaning,
 * DescribeReturnCode and FormatReturnCodeList then read. A code missing from its table, or a
 * family with no table, yields kUnknownReturnCode.
 */
#include "results/return_codes.h"

#include "results/progress_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "codec/codec.h"

namespace orvek {

// Returned by Find and DescribeReturnCode for any code or family that no table covers.
const char kUnknownReturnCode[] = "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3\xa3\xa1";  // 未知错误！

namespace {

// The first line of FormatReturnCodeList's output. It ends in CR LF so the entries start on a line
// of their own.
constexpr char kListHeading[] = "\xca\xa7\xb0\xdc\xb7\xb5\xbb\xd8\xc2\xeb\xba\xac\xd2\xe5:\r\n";  // 失败返回码含义:

// One row of the constant arrays. message points at a string literal or one of the shared
// constants, both of static storage.
struct CodeText {
    std::int32_t code;
    const char* message;
};

// clang-format off
// Texts that several families share.
constexpr char kNoUser[] = "\xd3\xc3\xbb\xa7\xb2\xbb\xb4\xe6\xd4\xda\xa3\xac\xca\xd6\xb3\xd6\xd6\xd5\xb6\xcb\xb1\xe0\xba\xc5\xb6\xd4\xd3\xa6\xb5\xc4\xcf\xb5\xcd\xb3\xd3\xc3\xbb\xa7\xb2\xbb\xb4\xe6\xd4\xda";  // 用户不存在，手持终端编号对应的系统用户不存在
constexpr char kVersion[] = "\xb0\xe6\xb1\xbe\xb4\xed\xce\xf3";  // 版本错误
constexpr char kNoSignature[] = "\xc3\xbb\xd3\xd0MD5\xc7\xa9\xc3\xfb\xca\xfd\xbe\xdd";  // 没有MD5签名数据
constexpr char kBadSignature[] = "MD5\xc7\xa9\xc3\xfb\xd0\xa3\xd1\xe9\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xd7\xa2\xd2\xe2\xc3\xdc\xd4\xbf\xb5\xc4\xcd\xb3\xd2\xbb\xa3\xa1";  // MD5签名校验失败，请注意密钥的统一！
constexpr char kUnauthorised[] = "\xce\xb4\xbb\xf1\xca\xda\xc8\xa8";  // 未获授权
constexpr char kDatabase[] = "\xca\xfd\xbe\xdd\xbf\xe2\xb4\xed\xce\xf3\xa3\xacOrvek\xc6\xbd\xcc\xa8\xce\xca\xcc\xe2";  // 数据库错误，Orvek平台问题
constexpr char kBadDate[] = "<DATE>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3";  // <DATE>数据错误
constexpr char kBadPid[] = "<PID>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3";  // <PID>数据错误
constexpr char kDateFormat[] = "<DATE>\xca\xfd\xbe\xdd\xb2\xbb\xba\xcf\xb7\xa8\xa3\xac\xbc\xec\xb2\xe9\xb8\xf1\xca\xbd\xca\xc7\xb7\xf1\xd5\xfd\xc8\xb7\xa3\xbaYYYY.MM.DD hh:mm:ss";  // <DATE>数据不合法，检查格式是否正确：YYYY.MM.DD hh:mm:ss

// The general family's codes. Their order here is the order FormatReturnCodeList prints. Find
// returns the first row with a given code, so a code listed twice would show the earlier text.
const CodeText kGeneralCodes[] = {
    {code::kNoUser, kNoUser},
    {code::general::kNoCustomer, "\xbf\xcd\xbb\xa7\xb2\xbb\xb4\xe6\xd4\xda\xa3\xac\xbf\xcd\xbb\xa7\xd5\xcb\xba\xc5\xb4\xed\xce\xf3\xa3\xac\xb2\xa2\xc7\xd2\xcf\xb5\xcd\xb3\xd6\xd0\xc3\xbb\xd3\xd0\xbf\xaa\xc9\xe8\xc3\xfb\xb3\xc6\xce\xaa\xa1\xb0\xcf\xd6\xbd\xf0\xa1\xb1\xb5\xc4\xc9\xa2\xbf\xcd\xd5\xca\xbb\xa7\xa3\xac\xd7\xf7\xce\xaa\xd5\xd2\xb2\xbb\xb5\xbd\xbf\xcd\xbb\xa7\xca\xb1\xb5\xc4\xcc\xe6\xb4\xfa"},  // 客户不存在，客户账号错误，并且系统中没有开设名称为“现金”的散客帐户，作为找不到客户时的替代
    {code::general::kBadData, "\xca\xfd\xbe\xdd\xb4\xed\xce\xf3\xa3\xac\xcc\xe1\xb9\xa9\xb5\xc4\xca\xfd\xbe\xdd\xb2\xbb\xcd\xea\xd5\xfb\xbb\xf2\xd5\xdf\xb2\xbb\xb7\xfb\xba\xcf\xd2\xaa\xc7\xf3"},  // 数据错误，提供的数据不完整或者不符合要求
    {code::kNoSignature, kNoSignature},
    {code::kBadSignature, kBadSignature},
    {code::kDatabase, kDatabase},
    {code::kBadOperation, "<OP>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <OP>数据错误
    {code::kBadDate, kBadDate},
    {code::kBadPid, kBadPid},
    {code::general::kBadCid, "<CID>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <CID>数据错误
    {code::general::kBadNum, "<NUM>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <NUM>数据错误
    {code::general::kNoSign, "<SIGN>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3\xa3\xac<OP>\xce\xaa" "3\xca\xb1\xa3\xac\xb1\xd8\xd0\xeb\xb6\xa8\xd2\xe5\xb4\xcb\xb1\xea\xbc\xc7\xc4\xda\xc8\xdd"},  // <SIGN>数据错误，<OP>为3时，必须定义此标记内容
    {code::kDateFormat, kDateFormat},
    {code::general::kBadDdn, "<DDN>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <DDN>数据错误
    {code::general::kNoItem, "\xb2\xe9\xd1\xaf\xd4\xcb\xb5\xa5\xb2\xbb\xb4\xe6\xd4\xda"},  // 查询运单不存在
    {code::general::kNoPrice, "\xb2\xe9\xd1\xaf\xb1\xa8\xbc\xdb\xa3\xba\xc3\xbb\xd3\xd0\xcf\xe0\xb9\xd8\xb1\xa8\xbc\xdb"},  // 查询报价：没有相关报价
    {code::general::kDestinationNotServed, "\xb2\xe9\xd1\xaf\xb1\xa8\xbc\xdb\xa3\xba\xc4\xbf\xb5\xc4\xb5\xd8\xb2\xbb\xd6\xa7\xb3\xd6"},  // 查询报价：目的地不支持
    {code::general::kNoOpenDispatch, "\xb2\xe9\xd1\xaf\xce\xb4\xcd\xea\xb3\xc9\xc8\xa1\xbc\xfe\xb5\xf7\xb6\xc8\xce\xde\xbd\xe1\xb9\xfb"},  // 查询未完成取件调度无结果
    {code::general::kNoDispatch, "\xb5\xf7\xb6\xc8\xcf\xfa\xb5\xa5\xa3\xac" "DDN\xce\xb2\xba\xc5\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda\xbb\xf2\xd5\xdf\xb2\xbb\xc1\xa5\xca\xf4"},  // 调度销单，DDN尾号记录不存在或者不隶属
    {code::general::kDispatchNotOpen, "\xb5\xf7\xb6\xc8\xcf\xfa\xb5\xa5\xa3\xac" "DDN\xce\xb2\xba\xc5\xbc\xc7\xc2\xbc\xd7\xb4\xcc\xac\xb2\xbb\xd5\xfd\xc8\xb7<\xb2\xbb\xca\xc7\xb5\xf7\xb6\xc8\xd6\xd0\xd7\xb4\xcc\xac>"},  // 调度销单，DDN尾号记录状态不正确<不是调度中状态>
};
// The scan family's codes. Here the shared code::kBadOperation carries a <KIND> text, where the
// general table names <OP>.
const CodeText kScanCodes[] = {
    {code::kNoUser, kNoUser},
    {code::scan::kNoRecord, "\xd2\xb5\xce\xf1/\xb4\xfc\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda\xbb\xf2\xb4\xfc\xce\xb4\xb7\xe2\xa3\xac\xb2\xbb\xc4\xdc\xb2\xd9\xd7\xf7"},  // 业务/袋记录不存在或袋未封，不能操作
    {code::scan::kDelivered, "\xb8\xc3\xc6\xb1\xd2\xb5\xce\xf1\xbc\xc7\xc2\xbc\xd2\xd1\xbe\xad\xcb\xcd\xb4\xef\xa3\xac\xb2\xbb\xc4\xdc\xb2\xd9\xd7\xf7"},  // 该票业务记录已经送达，不能操作
    {code::kVersion, kVersion},
    {code::scan::kBadNum, "\xca\xfd\xbe\xdd\xb4\xed\xce\xf3<NUM>\xa3\xac\xcc\xe1\xb9\xa9\xb5\xc4\xca\xfd\xbe\xdd\xb2\xbb\xcd\xea\xd5\xfb\xbb\xf2\xd5\xdf\xb2\xbb\xb7\xfb\xba\xcf\xd2\xaa\xc7\xf3"},  // 数据错误<NUM>，提供的数据不完整或者不符合要求
    {code::kNoSignature, kNoSignature},
    {code::kBadSignature, kBadSignature},
    {code::kUnauthorised, kUnauthorised},
    {code::kDatabase, kDatabase},
    {code::kBadOperation, "<KIND>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <KIND>数据错误
    {code::kBadDate, kBadDate},
    {code::kBadPid, kBadPid},
    {code::scan::kBadTrackInfo, "<TRACKINFO>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <TRACKINFO>数据错误
    {code::scan::kBadExtra, "<EXTRA>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3,<KIND>\xce\xaa" "2\xbb\xf2" "3"},  // <EXTRA>数据错误,<KIND>为2或3
    {code::scan::kBadNextStation, "<NEXTSTATION>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3\xa3\xac<KIND>\xce\xaa" "1"},  // <NEXTSTATION>数据错误，<KIND>为1
    {code::kDateFormat, kDateFormat},
};
// The bag family's codes. kLoadNoBag and kSealNoBag carry the same bytes of text but are separate
// codes, and both are listed.
const CodeText kBagCodes[] = {
    {code::kNoUser, kNoUser},
    {code::bag::kNoRecord, "\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda\xa3\xac\xb2\xbb\xc4\xdc\xb2\xd9\xd7\xf7"},  // 记录不存在，不能操作
    {code::bag::kDuplicate, "\xbc\xc7\xc2\xbc\xcc\xed\xbc\xd3\xca\xa7\xb0\xdc\xa3\xac\xd6\xd8\xba\xc5?"},  // 记录添加失败，重号?
    {code::kVersion, kVersion},
    {code::kNoSignature, kNoSignature},
    {code::kBadSignature, kBadSignature},
    {code::kUnauthorised, kUnauthorised},
    {code::kDatabase, kDatabase},
    {code::kBadOperation, "<KIND>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <KIND>数据错误
    {code::kBadDate, kBadDate},
    {code::kBadPid, kBadPid},
    {code::bag::kBadXno, "<XNO>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <XNO>数据错误
    {code::bag::kBadNum, "<NUM>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <NUM>数据错误
    {code::bag::kBadAwb, "<AWB>\xca\xfd\xbe\xdd\xb4\xed\xce\xf3"},  // <AWB>数据错误
    {code::kDateFormat, kDateFormat},
    {code::bag::kLoadNoBag, "\xb4\xfc\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda"},  // 袋记录不存在
    {code::bag::kLoadNotSealed, "\xb4\xfc\xbc\xc7\xc2\xbc\xbb\xb9\xc3\xbb\xd3\xd0\xb7\xe2\xb4\xfc"},  // 袋记录还没有封袋
    {code::bag::kLoadAlreadyLoaded, "\xb4\xfc\xbc\xc7\xc2\xbc\xd2\xd1\xbe\xad\xc5\xe4\xd4\xd8"},  // 袋记录已经配载
    {code::bag::kSealNoBag, "\xb4\xfc\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda"},  // 袋记录不存在
    {code::bag::kSealEmpty, "\xb4\xfc\xbc\xc7\xc2\xbc\xd6\xd0\xc3\xbb\xd3\xd0\xbf\xec\xbc\xfe"},  // 袋记录中没有快件
    {code::bag::kSealAlreadySealed, "\xb4\xfc\xbc\xc7\xc2\xbc\xd2\xd1\xbe\xad\xb7\xe2\xc5\xe4"},  // 袋记录已经封配
    {code::bag::kNoPieces, "\xbf\xec\xb5\xdd\xd2\xb5\xce\xf1\xb6\xe0\xbc\xfe(\xb7\xd6\xb5\xa5)\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda"},  // 快递业务多件(分单)记录不存在
    {code::bag::kNoItem, "\xbf\xec\xb5\xdd\xd2\xb5\xce\xf1\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda"},  // 快递业务记录不存在
    {code::bag::kNoCustomer, "\xb9\xd8\xc1\xaa\xbf\xcd\xbb\xa7\xbc\xc7\xc2\xbc\xb2\xbb\xb4\xe6\xd4\xda"},  // 关联客户记录不存在
    {code::bag::kNoBalance, "\xbf\xcd\xbb\xa7\xd3\xe0\xb6\xee\xb2\xbb\xd7\xe3"},  // 客户余额不足
    {code::bag::kNoBalanceOverdue, "\xbf\xcd\xbb\xa7\xd3\xe0\xb6\xee\xb2\xbb\xd7\xe3\xb2\xa2\xb3\xac\xca\xd5\xbf\xee\xd6\xdc\xc6\xda"},  // 客户余额不足并超收款周期
};
// clang-format on

struct Tables {
    // Three tables indexed by slot: the constructor fills slot 0 from the general rows, 1 from
    // scan and 2 from bag. ReturnCodeTableFor reaches them through Slot(action).
    ReturnCodeTable byAction[3];
    Tables() {
        for (const CodeText& entry : kGeneralCodes) byAction[0].Add(entry.code, entry.message);
        for (const CodeText& entry : kScanCodes) byAction[1].Add(entry.code, entry.message);
        for (const CodeText& entry : kBagCodes) byAction[2].Add(entry.code, entry.message);
    }
};

// Built once, on first use, by whichever thread gets there first.
const Tables& AllTables() {
    // Concurrent first callers wait until the constructor has finished, as C++ requires for local
    // statics; later calls only return the object.
    static const Tables tables;
    return tables;
}

// The number of entries a full table grows to: one eighth more, at least 4
// and at most 1024 more; the first entry gets room for exactly one.
std::size_t GrownCapacity(std::size_t size) {
    // Worked sizes: 0 gives 1, 1 gives 5 (1/8 is 0, raised to 4), 80 gives 90, and 16000 gives
    // 17024 (2000 capped at 1024).
    if (size == 0) return 1;
    return size + std::clamp<std::size_t>(size / 8, 4, 1024);
}

}  // namespace

void ReturnCodeTable::Add(std::int32_t code, const char* message) {
    // Capacity is raised only when the vector is full, and then by GrownCapacity's step rather
    // than the vector's own growth.
    if (entries_.size() == entries_.capacity()) entries_.reserve(GrownCapacity(entries_.size()));
    // Value-initialising zeroes the whole message buffer. The copied prefix is at most one byte
    // shorter than the buffer, so it stays NUL-terminated. A longer message is cut to the length
    // WholeCharacterPrefix returns.
    ReturnCodeEntry entry{};
    entry.code = code;
    const std::size_t length = WholeCharacterPrefix(message, sizeof entry.message - 1);
    std::memcpy(entry.message, message, length);
    entries_.push_back(entry);
}

const char* ReturnCodeTable::Find(std::int32_t code) const {
    // A linear scan in insertion order; the first row with the code wins.
    for (const ReturnCodeEntry& entry : entries_) {
        if (entry.code == code) return entry.message;
    }
    return kUnknownReturnCode;
}

// Builds the tables ahead of the first lookup; later calls do nothing more.
void FillReturnCodeTables() { AllTables(); }

const ReturnCodeTable* ReturnCodeTableFor(ActionKind action) {
    const auto& tables = AllTables().byAction;
    // AllTables runs before the check, so the tables are built even for an unknown family, which
    // then gets nullptr.
    if (!IsKnown(action)) return nullptr;
    return &tables[Slot(action)];
}

const char* CodeMeaning(ActionKind action, std::int32_t code) {
    // A code above 0 is success whatever the family, and only 0 and below are looked up.
    return IsSuccessCode(code) ? "\xb3\xc9\xb9\xa6" : DescribeReturnCode(action, code);  // 成功
}

const char* DescribeReturnCode(ActionKind action, std::int32_t code) {
    const ReturnCodeTable* table = ReturnCodeTableFor(action);
    // A family with no table and a code with no row give the same fallback text.
    return table == nullptr ? kUnknownReturnCode : table->Find(code);
}

std::string FormatReturnCodeList(ActionKind action) {
    std::string listing = kListHeading;
    const ReturnCodeTable* table = ReturnCodeTableFor(action);
    // An unknown family still gets the heading, with no entries after it.
    if (table == nullptr) return listing;
    for (const ReturnCodeEntry& entry : table->entries()) {
        // Each entry is the code, a space and a tab, the text, then CR LF, in table order.
        listing += std::to_string(entry.code);
        listing += " \t";
        listing += entry.message;
        listing += "\r\n";
    }
    return listing;
}

}  // namespace orvek
