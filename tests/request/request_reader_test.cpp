/*
 * Round-trips every prepared request through ReadRequestForm and ReadSignedRequest and checks that
 * the form and signature come back. It also checks how ReadSignedRequest sorts method, path,
 * command and body into a family, an API style and the signed text, or into a refusal code. A
 * SignedRequest splits its text at the last MD5 element, and it verifies only against the digest
 * of the payload followed by the key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <variant>

#include "numbered_kinds.h"
#include "typed_text.h"
#include "codec/codec.h"
#include "request/catalogue.h"
#include "request/form.h"
#include "gbk_text.h"
#include "request/request_reader.h"

namespace {

using namespace orvek;
using orvek::testing::Gbk;

const LocalTime kWhen{2013, 5, 7, 14, 3, 9};

// Every request the form makes, read back, gives the form it was made from
// and verifies with its key alone; made again from what was read, it is the
// same request byte for byte.
TEST(ReadRequestForm, GivesBackEveryFormThePreparedRequestsCameFrom) {
    // Counted so the end can check that no combination was skipped: 41 operations over the three
    // families, times three API types, times two charsets.
    int requests = 0;
    for (int family = 0; family < 3; ++family) {
        for (int op = 0; op < static_cast<int>(OperationCatalogue(FamilyNumber(family)).size()); ++op) {
            for (int api = 0; api < 3; ++api) {
                for (int utf8 = 0; utf8 < 2; ++utf8) {
                    FormState form;
                    form.host = GbkText("10.1.2.3");
                    form.key = GbkText("k\xc3\xdc");  // a key with a Chinese character: signed in code page 936
                    form.pid = GbkText("P01");
                    form.cid = GbkText(Gbk("上海客户"));
                    form.action = FamilyNumber(family);
                    form.apiType = ApiNumber(api);
                    form.useUtf8 = CharsetNumber(utf8);
                    form.opIndex = op;
                    // Built from the form's own pid, cid and kWhen, so that the values the reader
                    // recovers can be compared with these.
                    form.payload = *BuildSamplePayload(FamilyNumber(family), op, form.pid, form.cid, kWhen);
                    const PreparedRequest prepared = PrepareRequest(form, FormCommand::kSend);
                    ASSERT_TRUE(prepared.request) << family << ' ' << op;
                    const std::string bytes = prepared.request->header + prepared.request->body;
                    // The reader takes the header and body as one string, exactly as they would be
                    // sent.
                    auto read = ReadRequestForm(bytes);
                    ASSERT_TRUE(read.ok()) << bytes;
                    const ReadForm& back = (*read);
                    const std::string where = std::to_string(family) + "/" + std::to_string(op) + "/" +
                                              std::to_string(api) + "/" + std::to_string(utf8);
                    EXPECT_EQ(ToInt(back.form.action), family) << where;
                    EXPECT_EQ(ToInt(back.form.apiType), api) << where;
                    EXPECT_EQ(back.form.opIndex, op) << where;
                    EXPECT_EQ(back.form.payload, form.payload) << where;
                    EXPECT_EQ(back.form.host, form.host) << where;
                    // The reader recovers pid and cid from the payload's elements, so a payload
                    // without <PID> or <CID> reads back with that field empty.
                    EXPECT_EQ(back.form.pid, form.payload.bytes().find("<PID>") != std::string::npos ? "P01" : "") << where;
                    EXPECT_EQ(back.form.cid, form.payload.bytes().find("<CID>") != std::string::npos ? form.cid : GbkText()) << where;
                    EXPECT_EQ(back.date, form.payload.bytes().find("<DATE>") != std::string::npos ? "2013.05.07 14:03:09" : "")
                        << where;
                    // A payload of ASCII alone is the same in either charset.
                    const bool ascii = std::none_of(form.payload.bytes().begin(), form.payload.bytes().end(),
                                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
                    // Only bytes of 0x80 and above can show which charset was used, so an
                    // all-ASCII payload is not checked for it.
                    if (!ascii) {
                        EXPECT_EQ(ToInt(back.form.useUtf8), utf8) << where;
                    }
                    EXPECT_EQ(back.signature, prepared.request->signature) << where;

                    const auto signedRequest = *ReadSignedRequest(bytes);
                    // The key alone must verify the request, and a different key such as "k" must
                    // not.
                    EXPECT_TRUE(signedRequest.Verifies(form.key.view())) << where;
                    EXPECT_FALSE(signedRequest.Verifies("k")) << where;

                    FormState again = back.form;
                    // The request carries only the signature, never the key, so the key is copied
                    // back before the request is made again.
                    again.key = form.key;
                    const PreparedRequest remade = PrepareRequest(again, FormCommand::kSend);
                    ASSERT_TRUE(remade.request) << where;
                    EXPECT_EQ(remade.request->header + remade.request->body, bytes) << where;
                    ++requests;
                }
            }
        }
    }
    // 41 * 3 * 2 = 246 requests.
    EXPECT_EQ(requests, 41 * 3 * 2);
}

TEST(ReadSignedRequest, SortsOutPathMethodStyleAndForm) {
    const struct {
        const char* method;
        const char* path;
        const char* command;
        std::string body;
        // Any other status is the refusal code, and a refusal must always give a reason.
        int status;  // 200: read
        int family;
        ApiType style;
        // In these rows RirTrans gives family 0, RirScan family 1 and RirXbag family 2. The
        // name-value and standard bodies are percent-decoded, with '+' read as a space
        // ("%3cA%3e+x" becomes "<A> x"). A raw body is kept as it is, "%41" included.
        std::string signedText;
    } cases[] = {
        {"POST", "/cgi-bin/Orvek.dll", "", "MfcISAPICommand=RirScannv&cdata=%3cA%3e+x", 200, 1, ApiType::kNameValue,
         "<A> x"},
        {"POST", "/cgi-bin/Orvek.dll", "RirXbagnv", "cdata=%d6%d0", 200, 2, ApiType::kStandard, "\xd6\xd0"},
        {"POST", "/cgi-bin/Orvek.dll", "RirTrans", "<A>%41</A>", 200, 0, ApiType::kRaw, "<A>%41</A>"},
        {"POST", "/cgi-bin/orvek.dll", "RirTrans", "", 404, 0, ApiType::kRaw, ""},
        {"POST", "/", "", "", 404, 0, ApiType::kRaw, ""},
        {"GET", "/cgi-bin/Orvek.dll", "RirTrans", "", 405, 0, ApiType::kRaw, ""},
        {"POST", "/cgi-bin/Orvek.dll", "RirTrans", std::string(kMaxRequestBody + 1, 'x'), 413, 0, ApiType::kRaw, ""},
        {"POST", "/cgi-bin/Orvek.dll", "", "MfcISAPICommand=RirTransnv&cdata=%zz", 400, 0, ApiType::kRaw, ""},
        {"POST", "/cgi-bin/Orvek.dll", "", "MfcISAPICommand=RirTransnv&cdata=%4", 400, 0, ApiType::kRaw, ""},
        {"POST", "/cgi-bin/Orvek.dll", "", "MfcISAPICommand=RirTrans&cdata=x", 400, 0, ApiType::kRaw, ""},
        {"POST", "/cgi-bin/Orvek.dll", "", "cdata=x", 400, 0, ApiType::kRaw, ""},
        {"POST", "/cgi-bin/Orvek.dll", "RirScannv", "other=x", 400, 0, ApiType::kRaw, ""},
        {"POST", "/cgi-bin/Orvek.dll", "RirOther", "x", 400, 0, ApiType::kRaw, ""},
    };
    for (const auto& c : cases) {
        const auto read = ReadSignedRequest(c.method, c.path, c.command, c.body);
        const auto* refusal = read.failed();
        // The refusals in the table: 404 for a path that differs only in letter case and for "/";
        // 405 for GET; 413 for a body one byte over kMaxRequestBody. The 400s are for a bad or
        // cut-short escape, a body command without its "nv" ending, no command at all, no cdata,
        // and an unknown command.
        EXPECT_EQ(refusal ? refusal->code : 200, c.status) << c.method << ' ' << c.path << '?' << c.command;
        if (refusal) {
            EXPECT_FALSE(refusal->reason.empty());
            continue;
        }
        const auto& request = (*read);
        EXPECT_EQ(request.family, FamilyNumber(c.family));
        EXPECT_EQ(request.style, c.style);
        EXPECT_EQ(request.signedText, c.signedText);
    }
}

// The wire form: the query's first key names the family, the body ends at
// its Content-Length, and a request without its blank line is none.
TEST(ReadSignedRequest, ReadsTheBytesOfTheWire) {
    const struct {
        std::string bytes;
        bool read;
        int family;
        // In these rows, Content-Length 3 cuts "abcdef" to "abc" and a request without one takes
        // the rest. A lowercase content-length of 99, more than the body holds, still gives the
        // whole body. The first query key names the family even with "&x=1" or "=1" after it.
        std::string signedText;
    } cases[] = {
        {"POST /cgi-bin/Orvek.dll?RirScan HTTP/1.0\r\nHost: h\r\nContent-Length: 3\r\n\r\nabcdef", true, 1, "abc"},
        {"POST /cgi-bin/Orvek.dll?RirScan&x=1 HTTP/1.0\r\n\r\nab", true, 1, "ab"},
        {"POST /cgi-bin/Orvek.dll?RirXbagnv=1 HTTP/1.0\r\ncontent-length: 99\r\n\r\ncdata=a", true, 2, "a"},
        {"POST /cgi-bin/Orvek.dll?RirScan HTTP/1.0\r\nHost: h\r\n", false, 0, ""},
        {"POST\r\n\r\n", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        const auto read = ReadSignedRequest(c.bytes);
        // ASSERT stops this case before a failed read would be dereferenced below.
        ASSERT_EQ(read.ok(), c.read) << c.bytes;
        if (!c.read) continue;
        EXPECT_EQ((*read).family, FamilyNumber(c.family)) << c.bytes;
        EXPECT_EQ((*read).signedText, c.signedText) << c.bytes;
    }
}

TEST(SignedRequest, SplitsPayloadAndSignatureAtTheLastMd5) {
    const struct {
        std::string text;
        std::string payload;
        // The payload is everything before the last "<MD5>", and the signature runs from there to
        // the next "</MD5>". Without the closing tag there is no signature, but the payload still
        // ends before "<MD5>". The zero byte in the last row is kept because that string is built
        // with its length, 20.
        std::optional<std::string> signature;
    } cases[] = {
        {"<A>1</A><MD5>abc</MD5>", "<A>1</A>", "abc"},
        {"<MD5>x</MD5><A>1</A><MD5>y</MD5>", "<MD5>x</MD5><A>1</A>", "y"},
        {"<A>1</A><MD5>abc", "<A>1</A>", std::nullopt},
        {"<A>1</A>", "<A>1</A>", std::nullopt},
        {std::string("<A>\0</A><MD5></MD5>", 20), std::string("<A>\0</A>", 8), ""},
    };
    for (const auto& c : cases) {
        const SignedRequest request{FamilyNumber(0), ApiType::kRaw, c.text};
        EXPECT_EQ(request.Payload(), c.payload);
        EXPECT_EQ(request.Signature() ? std::optional<std::string>(*request.Signature()) : std::nullopt, c.signature);
        // None of these signatures is the digest for the key "k".
        EXPECT_FALSE(request.Verifies("k"));
    }
    // Hex digits in either case verify; one digit more never does.
    char digest[33];
    // The digest of the payload followed by the key, "<A>1</A>k" (9 bytes), as 32 hex digits plus
    // a terminating zero, which is why the buffer holds 33 chars.
    Md5HexDigest("<A>1</A>k", 9, digest);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE((SignedRequest{FamilyNumber(0), ApiType::kRaw, "<A>1</A><MD5>" + upper + "</MD5>"}.Verifies("k")));
    EXPECT_FALSE((SignedRequest{FamilyNumber(0), ApiType::kRaw, "<A>1</A><MD5>" + upper + "0</MD5>"}.Verifies("k")));
}

}  // namespace
