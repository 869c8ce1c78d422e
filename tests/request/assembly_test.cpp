/*
 * Tests AssembleRequest, which turns a key, a payload, a charset number, an API type, a family and
 * a host into a signed body and an HTTP/1.0 header. The tests check every field of the result for
 * each API type and family, which bytes get signed under each charset, that the longest payload is
 * sent whole, and that out-of-range selectors give nothing. RequestPath and RequestPathTable are
 * checked as a grid of zero-filled 64-byte slots. TrimWhiteSpace is checked on code page 936 text,
 * where a lead byte keeps its partner byte. ValidateSend and ValidateTreat are checked for which
 * field fails first and with what message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "request/assembly.h"
#include "gbk_text.h"

namespace {

using namespace orvek;
using orvek::testing::Gbk;
using orvek::testing::Utf8;

const std::string kPayload = "<OP>0</OP>\r\n<PID>P01</PID>";
const std::string kKey = "uopa6830CVY";
// The signature is 32 lowercase hex digits, taken over the payload bytes followed by the key
// bytes.
const std::string kSignature = "527471f9ff6cd0c42fcd0293c9faeb4f";  // md5(payload + key)
// This is signedText percent-encoded with lowercase hex: '<' becomes %3c, '/' becomes %2f and CR
// LF becomes %0d%0a, while letters and digits pass through unchanged.
const std::string kEncodedSigned =
    "%3cOP%3e0%3c%2fOP%3e%0d%0a%3cPID%3eP01%3c%2fPID%3e%3cMD5%3e527471f9ff6cd0c42fcd0293c9faeb4f%3c%2fMD5%3e";

// Rebuilds the expected header byte for byte: fixed Accept, User-Agent and Connection lines, the
// host with no port, and a blank line at the end.
std::string Header(const std::string& path, const std::string& host, std::size_t length, const std::string& type) {
    return "POST " + path + " HTTP/1.0\r\nAccept: */*\r\nHost: " + host +
           "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nContent-Length: " +
           std::to_string(length) + "\r\nContent-Type: " + type + "\r\nConnection: close\r\n\r\n";
}

// API type 0 names the command in the body as MfcISAPICommand=...&cdata=. Type 1 moves the command
// into the query string and leaves only cdata= in the body. Type 2 posts signedText raw as XML
// under the command name without its "nv" ending. The action picks Trans, Scan or Xbag.
TEST(AssembleRequest, BodiesAndHeadersForEveryApiTypeAndFamily) {
    const std::string form = "application/x-www-form-urlencoded";
    const std::string signedText = kPayload + "<MD5>" + kSignature + "</MD5>";
    const struct {
        int apiType, action;
        std::string path, body, contentType;
    } cases[] = {
        {0, 0, "/cgi-bin/Orvek.dll", "MfcISAPICommand=RirTransnv&cdata=" + kEncodedSigned, form},
        {0, 1, "/cgi-bin/Orvek.dll", "MfcISAPICommand=RirScannv&cdata=" + kEncodedSigned, form},
        {0, 2, "/cgi-bin/Orvek.dll", "MfcISAPICommand=RirXbagnv&cdata=" + kEncodedSigned, form},
        {1, 0, "/cgi-bin/Orvek.dll?RirTransnv", "cdata=" + kEncodedSigned, form},
        {1, 1, "/cgi-bin/Orvek.dll?RirScannv", "cdata=" + kEncodedSigned, form},
        {1, 2, "/cgi-bin/Orvek.dll?RirXbagnv", "cdata=" + kEncodedSigned, form},
        {2, 0, "/cgi-bin/Orvek.dll?RirTrans", signedText, "application/xml"},
        {2, 1, "/cgi-bin/Orvek.dll?RirScan", signedText, "application/xml"},
        {2, 2, "/cgi-bin/Orvek.dll?RirXbag", signedText, "application/xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("apiType " + std::to_string(c.apiType) + " action " + std::to_string(c.action));
        // Charset 0 keeps the payload in code page 936, so payloadBytes is kPayload unchanged.
        const auto request = AssembleRequest(GbkText(kKey), GbkText(kPayload), CharsetNumber(0), ApiNumber(c.apiType), FamilyNumber(c.action), GbkText("orvek.example"));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->payloadBytes, kPayload);
        EXPECT_EQ(request->signature, kSignature);
        EXPECT_EQ(request->signedText, signedText);
        EXPECT_EQ(request->body, c.body);
        EXPECT_STREQ(request->contentType, c.contentType.c_str());
        EXPECT_STREQ(request->path, c.path.c_str());
        // The Host line carries the name alone; Content-Length counts the encoded body.
        EXPECT_EQ(request->header, Header(c.path, "orvek.example", c.body.size(), c.contentType));
        // The preview is the body behind a fixed label and CR LF.
        EXPECT_EQ(TreatDataPreview(*request), "[POST Data]:\r\n" + c.body);
    }
}

// Choosing UTF-8 converts only the payload; the key bytes stay in code page 936, so charsets 0 and
// 1 give different signatures for the same text.
TEST(AssembleRequest, Utf8PayloadIsSignedWithTheKeyStillInCodePage936) {
    const std::string payload = Gbk("<A>中</A>");
    const std::string key = Gbk("钥k");
    const auto utf8 = AssembleRequest(GbkText(key), GbkText(payload), CharsetNumber(1), ApiNumber(2), FamilyNumber(0), GbkText("h"));
    ASSERT_TRUE(utf8);
    // The two code page 936 bytes of 中 become its three UTF-8 bytes.
    EXPECT_EQ(utf8->payloadBytes, "<A>\xE4\xB8\xAD</A>");
    EXPECT_EQ(utf8->signature, "2bbaad28e816249edcb86b4fec7f376f");  // md5(UTF-8 payload + GBK key)
    EXPECT_EQ(utf8->body, "<A>\xE4\xB8\xAD</A><MD5>2bbaad28e816249edcb86b4fec7f376f</MD5>");
    const auto gbk = AssembleRequest(GbkText(key), GbkText(payload), CharsetNumber(0), ApiNumber(2), FamilyNumber(0), GbkText("h"));
    EXPECT_EQ(gbk->signature, "a1b10ec05202fa5a8c1b32e33a2c38f6");
    // Any value other than 0 means UTF-8 (a hand-edited settings file may hold one).
    EXPECT_EQ(AssembleRequest(GbkText(key), GbkText(payload), CharsetNumber(-1), ApiNumber(2), FamilyNumber(0), GbkText("h"))->payloadBytes, utf8->payloadBytes);
}

// The "%s %d" survives unchanged, so the API type 2 body is neither percent-encoded nor passed
// through a printf-style formatter.
TEST(AssembleRequest, RawBodyIsNeitherEncodedNorUsedAsAFormat) {
    const auto request = AssembleRequest(GbkText("k"), GbkText("<A>100%s %d</A>"), CharsetNumber(0), ApiNumber(2), FamilyNumber(1), GbkText("h"));
    EXPECT_EQ(request->body.substr(0, 15), "<A>100%s %d</A>");
}

// Decodes the cdata value of a form body.
std::string FormValue(const std::string& body) {
    // The +6 skips "cdata=" itself; the body is assumed to contain it.
    const std::string encoded = body.substr(body.find("cdata=") + 6);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            // Each '%' is read as a two-hex-digit escape, and i then skips those two digits; every
            // other byte is copied as is.
            decoded.push_back(static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(encoded[i]);
        }
    }
    return decoded;
}

// 2047 two-byte characters make 4,094 bytes, the payload limit. In UTF-8 each becomes three bytes,
// so 2047 × 3 = 6,141, and none of it may be cut.
TEST(AssembleRequest, LongestPayloadIsSentWholeInEveryApiTypeAndCharset) {
    std::string payload;
    for (int i = 0; i < 2047; ++i) payload += "\xD6\xD0";  // 4,094 bytes of 中
    ASSERT_EQ(payload.size(), 4094u);
    for (int useUtf8 : {0, 1}) {
        for (int apiType : {0, 1, 2}) {
            SCOPED_TRACE("useUtf8 " + std::to_string(useUtf8) + " apiType " + std::to_string(apiType));
            const auto request = AssembleRequest(GbkText(kKey), GbkText(payload), CharsetNumber(useUtf8), ApiNumber(apiType), FamilyNumber(2), GbkText("h"));
            ASSERT_TRUE(request);
            EXPECT_EQ(request->payloadBytes.size(), useUtf8 ? 6141u : 4094u);
            // Only API type 2 sends signedText raw; the form bodies must be decoded before
            // comparing.
            const std::string sent = apiType == 2 ? request->body : FormValue(request->body);
            EXPECT_EQ(sent, request->signedText);
            EXPECT_EQ(sent.substr(0, request->payloadBytes.size()), request->payloadBytes);
            // Content-Length counts the body as sent, which for form types is the longer encoded
            // text.
            EXPECT_NE(request->header.find("Content-Length: " + std::to_string(request->body.size()) + "\r\n"),
                      std::string::npos);
        }
    }
}

TEST(AssembleRequest, OutOfRangeSelectorsSelectNothing) {
    // The last pair uses the extremes of int, so index arithmetic cannot wrap into the table.
    for (auto [apiType, action] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 3}, {-2147483647 - 1, 2147483647}}) {
        EXPECT_FALSE(AssembleRequest(GbkText("k"), GbkText("p"), CharsetNumber(0), ApiNumber(apiType), FamilyNumber(action), GbkText("h")))
            << apiType << ' ' << action;
        EXPECT_EQ(RequestPath(FamilyNumber(action), ApiNumber(apiType)), nullptr);
    }
}

// The table is indexed [action][apiType]. API type 0 uses one path for every family because its
// command travels in the body.
TEST(RequestPathTable, FieldsAreZeroFilledSixtyFourByteSlots) {
    const char* expected[3][3] = {
        {"/cgi-bin/Orvek.dll", "/cgi-bin/Orvek.dll?RirTransnv", "/cgi-bin/Orvek.dll?RirTrans"},
        {"/cgi-bin/Orvek.dll", "/cgi-bin/Orvek.dll?RirScannv", "/cgi-bin/Orvek.dll?RirScan"},
        {"/cgi-bin/Orvek.dll", "/cgi-bin/Orvek.dll?RirXbagnv", "/cgi-bin/Orvek.dll?RirXbag"},
    };
    // The static_assert fixes the table's size at compile time as nine 64-byte slots.
    static_assert(sizeof RequestPathTable == 3 * 3 * 64);
    for (int action = 0; action < 3; ++action) {
        for (int apiType = 0; apiType < 3; ++apiType) {
            EXPECT_STREQ(RequestPath(FamilyNumber(action), ApiNumber(apiType)), expected[action][apiType]);
            const char* slot = RequestPathTable[action][apiType];
            // Every byte after the terminator, up to the end of the slot, must be zero.
            for (std::size_t i = std::strlen(slot); i < 64; ++i) EXPECT_EQ(slot[i], '\0');
        }
    }
}

// TrimWhiteSpace removes space, tab, CR, LF, VT and FF from both ends, but a byte after a lead
// byte such as 0x81 counts as its trail byte. So in "ab\x81  " only the last space goes, and
// "\x81\x09\x81\x0d" is left whole.
TEST(TrimWhiteSpace, StripsBothEndsButNeverATrailByte) {
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {" \t\r\n\v\fx y \r\n\v\f\t ", "x y"},
        {"\r\n<OP>0</OP>\r\n", "<OP>0</OP>"},
        {"ab\x81 ", "ab\x81 "},         // the space is the partner of 0x81
        {"ab\x81  ", "ab\x81 "},        // only the second space is free
        {" \xD6\xD0 ", "\xD6\xD0"},
        {"\x81\x09\x81\x0d", "\x81\x09\x81\x0d"},
        {"x\x81", "x\x81"},            // a final lead byte stays
    };
    for (const auto& c : cases) EXPECT_EQ(TrimWhiteSpace(GbkText(c.text)), c.trimmed) << '"' << c.text << '"';
}

struct Failure {
    std::string message;  // UTF-8; empty: passes
    std::optional<FormField> field;
};

// Converts a failure to its UTF-8 message and field, so a pass compares as an empty message with
// no field.
Failure Describe(const std::optional<ValidationFailure>& failure) {
    if (!failure) return {"", std::nullopt};
    return {Utf8(failure->message), failure->field};
}

// The checks run in the order key, payload, host, port. An empty host is reported even when the
// port (70000) is also bad. Valid ports are 1 to 65535, so 0, 65536 and the largest uint32 are
// refused.
TEST(Validation, SendTestsKeyPayloadHostPortInThatOrder) {
    const struct {
        std::string key, payload, host;
        std::uint32_t port;
        std::string message;
        std::optional<FormField> field;
    } cases[] = {
        {"", "", "", 0, "密钥(Key)不能为空！", FormField::kKey},
        {"k", "", "", 0, "数据(Xml Data)不能为空！", FormField::kPayload},
        {"k", "p", "", 0, "服务器(Host)不能为空！", FormField::kHost},
        {"k", "p", "", 70000, "服务器(Host)不能为空！", FormField::kHost},
        {"k", "p", "h", 0, "端口(Port)无效！", FormField::kPort},
        {"k", "p", "h", 65536, "端口(Port)无效！", FormField::kPort},
        {"k", "p", "h", 4294967295u, "端口(Port)无效！", FormField::kPort},
        {"k", "p", "h", 1, "", std::nullopt},
        {"k", "p", "h", 65535, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const Failure got = Describe(ValidateSend(GbkText(c.key), GbkText(c.payload), GbkText(c.host), c.port));
        EXPECT_EQ(got.message, c.message) << c.key << '|' << c.payload << '|' << c.host << '|' << c.port;
        EXPECT_EQ(got.field, c.field);
    }
}

// Treat's messages lack the parenthesized English names, and it never checks a host or port.
TEST(Validation, TreatTestsOnlyKeyAndPayload) {
    EXPECT_EQ(Describe(ValidateTreat(GbkText(""), GbkText(""))).message, "密钥不能为空！");
    EXPECT_EQ(Describe(ValidateTreat(GbkText(""), GbkText(""))).field, FormField::kKey);
    EXPECT_EQ(Describe(ValidateTreat(GbkText("k"), GbkText(""))).message, "数据不能为空！");
    EXPECT_EQ(Describe(ValidateTreat(GbkText("k"), GbkText(""))).field, FormField::kPayload);
    EXPECT_EQ(Describe(ValidateTreat(GbkText("k"), GbkText("p"))).message, "");
}

// Once trimmed, a payload of only whitespace is empty, and both validators refuse it as a missing
// payload.
TEST(Validation, WhiteSpacePayloadCountsAsEmptyOnceTrimmed) {
    const std::string payload = TrimWhiteSpace(GbkText(" \r\n\t ")).bytes();
    EXPECT_EQ(Describe(ValidateSend(GbkText("k"), GbkText(payload), GbkText("h"), 80)).message, "数据(Xml Data)不能为空！");
    EXPECT_EQ(Describe(ValidateTreat(GbkText("k"), GbkText(payload))).message, "数据不能为空！");
}

}  // namespace
