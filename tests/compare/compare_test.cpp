#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "baseline.h"
#include "compare.h"
#include "compare_report.h"
#include "gbk_text.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;
using namespace orvek::compare;
using namespace orvek::testing;

compare::Answer Answered(const std::string& headers, const std::string& bodyUtf8) {
    return AnswerOf(Ending::kAnswered, "HTTP/1.0 200 OK\r\n" + headers + "\r\n" + Gbk(bodyUtf8));
}

// Each kind of difference, named as a tester reads it; what changes by
// itself (dates, times, signatures, the Date header) and what the set names
// left aside.
TEST(Compare, NamesEachDifferenceAndLeavesAsideWhatChangesByItself) {
    const std::string plain = "Content-Type: text/plain\r\nDate: Sun, 13 Dec 2026 10:00:00 GMT\r\n";
    const compare::Answer base = Answered(plain, "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站");
    const struct {
        const char* name;
        compare::Answer other;
        sets::IgnoreRules ignore;
        std::vector<std::string> texts;
    } cases[] = {
        {"the same", base, {}, {}},
        {"another date, time and Date header",
         Answered("Content-Type: text/plain\r\nDate: Mon, 14 Dec 2026 11:00:00 GMT\r\n", "1\r\n上海\r\n苏州\r\n2026.12.14 11:02:03 到站"),
         {},
         {}},
        {"a code", Answered(plain, "-7"), {},
         {"code 1 → -7 'MD5签名校验失败，请注意密钥的统一！'", "line 2: '上海' → (none)", "line 3: '苏州' → (none)",
          "line 4: '2026.12.13 10:00:01 到站' → (none)"}},
        {"an unknown code", Answered(plain, "-99"), {"line:2", "line:3", "line:4"}, {"code 1 → -99"}},
        {"a line", Answered(plain, "1\r\n上海\r\n杭州\r\n2026.12.13 10:00:01 到站"), {}, {"line 3: '苏州' → '杭州'"}},
        {"a line ignored", Answered(plain, "1\r\n上海\r\n杭州\r\n2026.12.13 10:00:01 到站"), {"line:3"}, {}},
        {"a line masked", Answered(plain, "1\r\n下海\r\n苏州\r\n2026.12.13 10:00:01 到站"), {"re:[上下]海"}, {}},
        {"a line more", Answered(plain, "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站\r\n北京"), {}, {"line 5: (none) → '北京'"}},
        {"a header", Answered(plain + "X-Node: 2\r\n", "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站"), {},
         {"header X-Node: (none) → '2'"}},
        {"a header ignored", Answered(plain + "X-Node: 2\r\n", "1\r\n上海\r\n苏州\r\n2026.12.13 10:00:01 到站"), {"header:x-node"}, {}},
        {"no answer", AnswerOf(Ending::kClosed, ""), {}, {"outcome: answered → closed without answering"}},
        {"a time-out", AnswerOf(Ending::kTimedOut, ""), {}, {"outcome: answered → time-out"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (const Difference& d : Compare(base, c.other, 0, Rules(c.ignore))) texts.push_back(d.text);
        EXPECT_EQ(texts, c.texts) << c.name;
    }
    // A signature in the data is left aside as well.
    EXPECT_TRUE(Compare(Answered(plain, "1\r\n<MD5>0123456789abcdef0123456789abcdef</MD5>"),
                        Answered(plain, "1\r\n<MD5>fedcba9876543210fedcba9876543210</MD5>"), 0, Rules())
                    .empty());
}

// A baseline comes back byte for byte; a file that is not one is refused
// with its place.
TEST(Baseline, ComesBackAsItWasKeptAndAnythingElseIsRefused) {
    TemporaryDirectory dir("baseline");
    sets::Baseline kept;
    kept.source = "day.toml against 127.0.0.1:8080";
    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    kept.answers = {{"取件", 0, "answered", "HTTP/1.0 200 OK\r\n\r\n1"}, {"\"quoted\"\nname", 2, "time-out", every}};
    const auto path = dir.path() / "base.toml";
    std::ofstream(path, std::ios::binary) << sets::BaselineText(kept);
    auto loaded = sets::LoadBaseline(path);
    ASSERT_TRUE(std::holds_alternative<sets::Baseline>(loaded)) << std::get<sets::SetError>(loaded).message;
    const sets::Baseline& back = std::get<sets::Baseline>(loaded);
    EXPECT_EQ(back.source, kept.source);
    ASSERT_EQ(back.answers.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.answers[i].name, kept.answers[i].name);
        EXPECT_EQ(back.answers[i].family, kept.answers[i].family);
        EXPECT_EQ(back.answers[i].ending, kept.answers[i].ending);
        EXPECT_EQ(back.answers[i].response, kept.answers[i].response);
    }
    for (const char* bad : {"source = \"x\"\n", "[[answer]]\nname = \"a\"\nfamily = 0\nending = \"answered\"\nresponse = \"%%\"\n",
                            "not toml ["}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_TRUE(std::holds_alternative<sets::SetError>(sets::LoadBaseline(path))) << bad;
    }
}

}  // namespace
