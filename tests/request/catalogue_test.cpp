/*
 * Tests the operation catalogue. OperationCatalogue lists each family's entries,
 * StartOperationList gives the list shown at start, and BuildSamplePayload builds a code page 936
 * sample XML payload for a family and position from a pid, a cid and a LocalTime. Expected samples
 * are written in UTF-8 as a head (Head) followed by pieces (kPieces), and the built payload is
 * converted to UTF-8 before it is compared. CurrentLocalTime is checked only for plausible ranges.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "request/catalogue.h"
#include "gbk_text.h"

namespace {

using namespace orvek;
using orvek::testing::Gbk;
using orvek::testing::Utf8;

// A fixed time makes the DATE element predictable: month, day, hour, minute and second are
// zero-padded to two digits, as the expected text shows.
const LocalTime kWhen{2013, 5, 7, 14, 3, 9};

// Converts each code page 936 entry to UTF-8, so the lists compare as readable text.
std::vector<std::string> Utf8List(std::span<const char* const> list) {
    std::vector<std::string> texts;
    for (const char* entry : list) texts.push_back(Utf8(entry));
    return texts;
}

// Family 0 has 21 entries coded 0–9 then A–K, family 1 has 7 and family 2 has 13. Any other family
// gives an empty list.
TEST(OperationCatalogue, ListsEachFamilysEntriesInOrder) {
    EXPECT_EQ(Utf8List(OperationCatalogue(FamilyNumber(0))),
              (std::vector<std::string>{"0-取件", "1-转运", "2-派送", "3-签收", "4-超时", "5-扣关", "6-错误",
                                        "7-丢失", "8-退件", "9-异常", "A-查件", "B-查价", "C-查未完成调度",
                                        "D-调度销单", "E-查站点", "F-查客户余额", "G-查系统用户", "H-...", "I-...",
                                        "J-...", "K-查有关客户"}));
    EXPECT_EQ(Utf8List(OperationCatalogue(FamilyNumber(1))),
              (std::vector<std::string>{"0-到站", "1-出站", "2-派送", "3-签收", "4-异常", "5-复重", "6-复重预"}));
    EXPECT_EQ(Utf8List(OperationCatalogue(FamilyNumber(2))),
              (std::vector<std::string>{"0-创建袋", "1-装袋", "2-封袋", "3-保留", "4-保留", "5-创建总单", "6-配载",
                                        "7-保留", "8-保留", "9-保留", "A-查询袋记录", "B-查询总单", "C-查询快件"}));
    EXPECT_TRUE(OperationCatalogue(FamilyNumber(-1)).empty());
    EXPECT_TRUE(OperationCatalogue(FamilyNumber(3)).empty());
}

// The start list shares family 0's first 17 entries, has its own entry at index 17, ends with an
// empty entry and has no K entry, 19 entries in all.
TEST(OperationCatalogue, StartListIsTheTemplatesNineteenEntries) {
    const auto start = Utf8List(StartOperationList());
    ASSERT_EQ(start.size(), 19u);
    const auto general = Utf8List(OperationCatalogue(FamilyNumber(0)));
    for (int i = 0; i < 17; ++i) EXPECT_EQ(start[i], general[i]);
    EXPECT_EQ(start[17], "H-查预录/业务单");
    EXPECT_EQ(start[18], "");
    for (const auto& entry : start) EXPECT_NE(entry, "K-查有关客户");
}

// Family 0 position 3 is the only operation that adds the SIGN piece after NUM. The expected text
// is converted to code page 936 so the bytes compare directly.
TEST(BuildSamplePayload, SignOffSampleByteForByte) {
    const auto sample = BuildSamplePayload(FamilyNumber(0), 3, GbkText("P01"), GbkText("C02"), kWhen);
    ASSERT_TRUE(sample);
    EXPECT_EQ(*sample, Gbk("<OP>3</OP>\r\n<DATE>2013.05.07 14:03:09</DATE>\r\n<PID>P01</PID>\r\n<CID>C02</CID>\r\n"
                           "<NUM>TS1234567890CN</NUM>\r\n<SIGN>草签</SIGN>"));
}

// The heads and pieces, typed again from the payload schema in UTF-8.
std::string Head(int action, char code) {
    const std::string c(1, code);
    // Family 0's head holds OP, DATE, PID and CID; family 1's holds KIND, PID and a fixed NUM;
    // family 2's holds KIND and PID. None of them ends with a line break, because each piece
    // starts with CR LF.
    switch (action) {
        case 0: return "<OP>" + c + "</OP>\r\n<DATE>2013.05.07 14:03:09</DATE>\r\n<PID>P01</PID>\r\n<CID>C02</CID>";
        case 1: return "<KIND>" + c + "</KIND>\r\n<PID>P01</PID>\r\n<NUM>EM0123456789CN</NUM>";
        default: return "<KIND>" + c + "</KIND>\r\n<PID>P01</PID>";
    }
}

// Keys starting with G are family 0 pieces, S are family 1 and X are family 2; several pieces are
// shared between positions.
const std::map<std::string, std::string> kPieces = {
    {"G1", "\r\n<NUM>TS1234567890CN</NUM>"},
    {"G2", "\r\n<SIGN>草签</SIGN>"},
    {"G3", "\r\n<EMSKIND>RIR国际</EMSKIND>\r\n<ITEMTYPE>1</ITEMTYPE>\r\n<WEIGHT>2.345</WEIGHT>\r\n<DES>美国</DES>"},
    {"G4", "\r\n<PAGE>1</PAGE>\r\n<PERPAGE>5</PERPAGE>"},
    {"G5", "\r\n<DDN>11</DDN>"},
    {"G6", "\r\n<QTYPE>0</QTYPE>"},
    {"G7", "\r\n<NUM>EM66232332CN</NUM>\r\n<NO></NO>\r\n<TABLE>1</TABLE>"},
    {"S0", "\r\n<TRACKPLACE>上海</TRACKPLACE>\r\n<TRACKINFO>到站</TRACKINFO>"},
    {"S1", "\r\n<NEXTSTATION>苏州</NEXTSTATION>\r\n<TRACKPLACE>苏州</TRACKPLACE>\r\n<TRACKINFO>出站</TRACKINFO>"},
    {"S2", "\r\n<TRACKPLACE>上海</TRACKPLACE>\r\n<TRACKINFO>派送</TRACKINFO>\r\n<EXTRA>张三(电话:123456789111</EXTRA>"},
    {"S3", "\r\n<TRACKPLACE>上海</TRACKPLACE>\r\n<TRACKINFO>送达</TRACKINFO>\r\n<EXTRA>草签</EXTRA>"},
    {"S4", "\r\n<TRACKPLACE>上海</TRACKPLACE>\r\n<TRACKINFO>地址错误</TRACKINFO>\r\n<EXCEPTION>6</EXCEPTION>"},
    {"S5", "\r\n<WEIGHT>2.345</WEIGHT>\r\n<INPUT>王五</INPUT>"},
    {"X1", "\r\n<XNO>1230034567EBAG</XNO>"},
    {"X2", "\r\n<XNO>1230034567EBAG</XNO>\r\n<NUMTYPE>0</NUMTYPE>\r\n<NUM>EM66232332</NUM>"},
    {"X3", "\r\n<AIRLINE>东航</AIRLINE>\r\n<AWB>112-5678911</AWB>"},
    {"X4", "\r\n<AWB>112-5678911</AWB>\r\n<XNO>1230034567EBAG</XNO>"},
    {"X5", "\r\n<AWB>112-5678911</AWB>"},
    {"X6", "\r\n<NUMTYPE>0</NUMTYPE>\r\n<NUM>EM66232332</NUM>"},
};

// expected[family][position] lists the pieces that follow the head, giving 21 + 7 + 13 = 41
// operations. Family 0 position 20 has its own head without DATE or CID, and that head ends in CR
// LF.
TEST(BuildSamplePayload, EveryOperationCarriesItsHeadAndPieces) {
    // family, position -> pieces after the head
    const std::vector<std::vector<std::vector<std::string>>> expected = {
        {{"G1"}, {"G1"}, {"G1"}, {"G1", "G2"}, {"G1"}, {"G1"}, {"G1"}, {"G1"}, {"G1"}, {"G1"}, {"G1"},
         {"G3"}, {"G4"}, {"G5"}, {"G6"}, {}, {"G6"}, {"G7"}, {}, {}, {/* position 20: head K */}},
        {{"S0"}, {"S1"}, {"S2"}, {"S3"}, {"S4"}, {"S5"}, {"S5"}},
        {{"X1"}, {"X2"}, {"X1"}, {}, {}, {"X3"}, {"X4"}, {}, {}, {}, {"X1"}, {"X5"}, {"X6"}},
    };
    int operations = 0;
    for (int action = 0; action < 3; ++action) {
        ASSERT_EQ(expected[action].size(), OperationCatalogue(FamilyNumber(action)).size());
        for (int op = 0; op < static_cast<int>(expected[action].size()); ++op) {
            // A position's code is its index into 0–9 then A–K, so position 15 gives F.
            const char code = "0123456789ABCDEFGHIJK"[op];
            std::string sample = action == 0 && op == 20 ? "<OP>K</OP>\r\n<PID>P01</PID>\r\n" : Head(action, code);
            for (const auto& piece : expected[action][op]) sample += kPieces.at(piece);
            EXPECT_EQ(Utf8(*BuildSamplePayload(FamilyNumber(action), op, GbkText("P01"), GbkText("C02"), kWhen)), sample)
                << "family " << action << " position " << op;
            ++operations;
        }
    }
    EXPECT_EQ(operations, 41);
}

TEST(BuildSamplePayload, PositionsOutsideTheListCarryNoCodeAndReadNothingBeyond) {
    // -1 (nothing selected) counts as "at most 10" for family 0's item piece.
    EXPECT_EQ(Utf8(*BuildSamplePayload(FamilyNumber(0), -1, GbkText("P01"), GbkText("C02"), kWhen)), Head(0, '?') + kPieces.at("G1"));
    EXPECT_EQ(Utf8(*BuildSamplePayload(FamilyNumber(1), -1, GbkText("P01"), GbkText("C02"), kWhen)), Head(1, '?'));
    EXPECT_EQ(Utf8(*BuildSamplePayload(FamilyNumber(2), -1, GbkText("P01"), GbkText("C02"), kWhen)), Head(2, '?'));
    for (int op : {21, 36, 1000, -2147483647 - 1, 2147483647}) {
        // For family 0 only the OP line is compared at these positions; the extreme ints show that
        // no catalogue entry is read out of range.
        EXPECT_EQ(Utf8(*BuildSamplePayload(FamilyNumber(0), op, GbkText("P01"), GbkText("C02"), kWhen)).substr(0, 12), "<OP>?</OP>\r\n") << op;
        EXPECT_EQ(Utf8(*BuildSamplePayload(FamilyNumber(1), op, GbkText("P01"), GbkText("C02"), kWhen)), Head(1, '?')) << op;
        EXPECT_EQ(Utf8(*BuildSamplePayload(FamilyNumber(2), op, GbkText("P01"), GbkText("C02"), kWhen)), Head(2, '?')) << op;
    }
}

// A family outside 0–2 gives no payload at all rather than a head with '?'.
TEST(BuildSamplePayload, UnknownFamilyBuildsNothing) {
    for (int action : {-1, 3, 100}) EXPECT_FALSE(BuildSamplePayload(FamilyNumber(action), 0, GbkText("P"), GbkText("C"), kWhen)) << action;
}

// Values are neither escaped nor trimmed, so '<', '&' and spaces pass through. The year 987 is
// padded to four digits. Position 15 adds no pieces after the head.
TEST(BuildSamplePayload, ValuesAreInsertedVerbatim) {
    const auto sample = BuildSamplePayload(FamilyNumber(0), 15, GbkText("a<b&c "), GbkText(" \xD6\xD0"), LocalTime{987, 12, 31, 0, 0, 0});
    EXPECT_EQ(*sample, "<OP>F</OP>\r\n<DATE>0987.12.31 00:00:00</DATE>\r\n<PID>a<b&c </PID>\r\n<CID> \xD6\xD0</CID>");
}

TEST(CurrentLocalTime, GivesAPlausibleCalendarTime) {
    const LocalTime now = CurrentLocalTime();
    // The lower bound on the year depends on the system clock.
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23 && now.minute >= 0 && now.minute <= 59);
}

}  // namespace
