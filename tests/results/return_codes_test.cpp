/*
 * Checks the per-family tables of platform return codes: how they are filled, how a code becomes
 * its message, how a family's list is formatted, and how one table stores, finds, cuts and grows
 * its entries. Messages come back in GBK, so each is passed through Utf8 before it is compared
 * with the UTF-8 literals here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numbered_kinds.h"
#include "gbk_text.h"
#include "results/return_codes.h"

namespace {

using namespace orvek;
using orvek::testing::Gbk;
using orvek::testing::Utf8;

// Lists a family's codes in stored order. It dereferences the table pointer without a check, so
// the tests call it only for families 0, 1 and 2, which have tables.
std::vector<int> Codes(int action) {
    std::vector<int> codes;
    for (const auto& entry : ReturnCodeTableFor(FamilyNumber(action))->entries()) codes.push_back(entry.code);
    return codes;
}

TEST(ReturnCodeTables, HoldEachFamilysCodesInInsertionOrder) {
    FillReturnCodeTables();
    FillReturnCodeTables();  // a second fill adds nothing
    // Stored order is insertion order, not sorted order: family 2 puts its -3xx block before -101.
    // The three families hold 20, 16 and 26 codes.
    EXPECT_EQ(Codes(0), (std::vector<int>{-1, -2, -5, -6, -7, -9, -10, -11, -12, -13, -14, -15, -16, -17, -102, -103,
                                          -104, -105, -106, -107}));
    EXPECT_EQ(Codes(1), (std::vector<int>{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16}));
    EXPECT_EQ(Codes(2), (std::vector<int>{-1, -2, -3, -4, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16, -202,
                                          -203, -204, -302, -303, -304, -101, -102, -112, -113, -114}));
    // Families outside 0 to 2 have no table at all.
    EXPECT_EQ(ReturnCodeTableFor(FamilyNumber(-1)), nullptr);
    EXPECT_EQ(ReturnCodeTableFor(FamilyNumber(3)), nullptr);
}

TEST(DescribeReturnCode, LooksUpTheGivenFamilysTable) {
    const struct {
        int action, code;
        std::string meaning;
    } cases[] = {
        {0, -2, "客户不存在，客户账号错误，并且系统中没有开设名称为“现金”的散客帐户，作为找不到客户时的替代"},
        {1, -2, "业务/袋记录不存在或袋未封，不能操作"},
        {2, -2, "记录不存在，不能操作"},
        {0, -3, "未知错误！"},
        {0, -4, "未知错误！"},
        {0, -8, "未知错误！"},
        {1, -3, "该票业务记录已经送达，不能操作"},
        {2, -3, "记录添加失败，重号?"},  // ASCII question mark
        {2, -5, "未知错误！"},
        {1, -8, "未获授权"},
        {0, -7, "MD5签名校验失败，请注意密钥的统一！"},
        {1, -14, "<EXTRA>数据错误,<KIND>为2或3"},  // ASCII comma
        {1, -15, "<NEXTSTATION>数据错误，<KIND>为1"},
        {0, -16, "<DATE>数据不合法，检查格式是否正确：YYYY.MM.DD hh:mm:ss"},
        {0, -107, "调度销单，DDN尾号记录状态不正确<不是调度中状态>"},
        {2, -202, "袋记录不存在"},
        {2, -302, "袋记录不存在"},
        {2, -101, "快递业务多件(分单)记录不存在"},
        {2, -114, "客户余额不足并超收款周期"},
        {0, 0, "未知错误！"},
        {1, 0, "未知错误！"},
        {2, 1, "未知错误！"},
        {0, 2147483647, "未知错误！"},
        {-1, -1, "未知错误！"},
        {3, -1, "未知错误！"},
    };
    // A code that a family's table lacks falls back to one shared unknown-error message. So do 0,
    // positive codes, INT_MAX and any family without a table. For example, -3 is in families 1 and
    // 2 but not in family 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(DescribeReturnCode(FamilyNumber(c.action), c.code)), c.meaning) << c.action << ' ' << c.code;
    }
}

TEST(FormatReturnCodeList, HeadingThenOneLinePerEntry) {
    const std::string general = Utf8(FormatReturnCodeList(FamilyNumber(0)));
    // Cutting at the second entry's line leaves the heading and the first entry. That shows the
    // line format: code, space, tab, message, CR LF.
    EXPECT_EQ(general.substr(0, general.find("\r\n-2 ")),
              "失败返回码含义:\r\n-1 \t用户不存在，手持终端编号对应的系统用户不存在");
    const std::string bag = Utf8(FormatReturnCodeList(FamilyNumber(2)));
    EXPECT_NE(bag.find("\r\n-304 \t袋记录已经封配\r\n-101 \t快递业务多件(分单)记录不存在\r\n"), std::string::npos);
    const std::string last = "\r\n-114 \t客户余额不足并超收款周期\r\n";
    EXPECT_EQ(bag.substr(bag.size() - last.size()), last);
    // Every line but the heading is one entry.
    std::size_t lines = 0;
    for (std::size_t at = bag.find("\r\n"); at != std::string::npos; at = bag.find("\r\n", at + 2)) ++lines;
    // Every line ends in CR LF, so the count is the heading plus family 2's 26 entries.
    EXPECT_EQ(lines, 1u + 26u);
    // A family without a table still gets the heading line.
    EXPECT_EQ(Utf8(FormatReturnCodeList(FamilyNumber(7))), "失败返回码含义:\r\n");
    EXPECT_EQ(Utf8(FormatReturnCodeList(FamilyNumber(-1))), "失败返回码含义:\r\n");
}

TEST(ReturnCodeTable, FindsTheFirstOfDuplicateCodes) {
    ReturnCodeTable table;
    // An empty table answers any code with the unknown-error message.
    EXPECT_EQ(Utf8(table.Find(-1)), "未知错误！");
    table.Add(-1, "first");
    table.Add(-1, "second");
    // Add keeps duplicates, and Find returns the earliest one.
    EXPECT_STREQ(table.Find(-1), "first");
    EXPECT_EQ(table.entries().size(), 2u);
}

TEST(ReturnCodeTable, CutsOverlongMessagesAtACharacterBoundary) {
    ReturnCodeTable table;
    const std::string longText = "x" + std::string(300, '\xB0');  // a run of lead bytes
    table.Add(-9, longText.c_str());
    const std::string stored = table.Find(-9);
    // Stored text is capped at 255 bytes and never splits a two-byte character. Here the cut lands
    // after 'x' and 127 whole pairs, exactly 255 bytes.
    EXPECT_EQ(stored.size(), 255u);  // "x" and 127 whole pairs
    table.Add(-8, std::string(400, 'y').c_str());
    // Plain ASCII is cut at exactly 255 bytes.
    EXPECT_EQ(std::string(table.Find(-8)), std::string(255, 'y'));
}

TEST(ReturnCodeTable, GrowsByAnEighthBetweenFourAnd1024) {
    ReturnCodeTable table;
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 60; ++i) {
        table.Add(-i, "m");
        if (capacities.empty() || capacities.back() != table.entries().capacity()) {
            capacities.push_back(table.entries().capacity());
        }
    }
    // Capacity starts at 1, and each growth adds an eighth of the current size, but at least 4. So
    // 41 grows by 5 to 46, 51 by 6 to 57, and 57 by 7 to 64.
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51, 57, 64}));
}

}  // namespace
