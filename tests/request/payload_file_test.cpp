/*
 * Checks that ReadPayloadFile reads a UTF-8 or a GBK file into GBK text with CRLF line ends,
 * reports which encoding it found, stops at kPayloadLimit, and fails on a missing file. It also
 * checks that WritePayloadFile writes its bytes unchanged and fails when the folder does not
 * exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "form_input.h"
#include "payload_file.h"
#include "temporary_directory.h"

namespace {

using namespace orvek;

TEST(PayloadFile, ReadsEitherEncodingWithTheFormsLineEndsAndLimit) {
    orvek::testing::TemporaryDirectory dir("payload");
    const struct {
        const char* name;
        std::string bytes;
        std::string payload;
        bool utf8;
        // The too-long case is kPayloadLimit - 1 ASCII bytes plus one two-byte character, one byte
        // over the limit. The whole character is dropped rather than half of it, so the payload
        // ends one byte short of the limit and is marked cut.
        bool cut;
    } cases[] = {
        {"utf8-bom-lf", "\xEF\xBB\xBF<M>\xE4\xB8\xAD</M>\n<N/>", "<M>\xD6\xD0</M>\r\n<N/>", true, false},
        {"gbk-crlf", "<M>\xD6\xD0</M>\r\n<N/>\r\n", "<M>\xD6\xD0</M>\r\n<N/>\r\n", false, false},
        {"too-long", std::string(kPayloadLimit - 1, 'a') + "\xD6\xD0", std::string(kPayloadLimit - 1, 'a'), false,
         true},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        const auto file = ReadPayloadFile(path);
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->payload, c.payload) << c.name;
        EXPECT_EQ(file->utf8, c.utf8) << c.name;
        EXPECT_EQ(file->cut, c.cut) << c.name;
    }
    EXPECT_FALSE(ReadPayloadFile(dir.path() / "missing"));

    const std::string gbk = "<M>\xD6\xD0</M>\r\n";
    ASSERT_TRUE(WritePayloadFile(dir.path() / "out.xml", gbk));
    std::ifstream in(dir.path() / "out.xml", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), gbk);
    EXPECT_FALSE(WritePayloadFile(dir.path() / "no-such-dir" / "out.xml", gbk));
}

}  // namespace
