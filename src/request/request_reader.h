// A signed request read back from its bytes: the inverse of PrepareRequest.
// The simulator answers what it reads here, and whatever keeps or replays
// requests it did not make (a journal's export, a recording) reads them
// here too, so that one rule says what a terminal's request means.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "codec/result.h"
#include "request/form.h"
#include "request/protocol.h"

namespace orvek {

// The signed data of a request as it came, and the family and style it was
// sent with.
struct SignedRequest {
    ActionKind family = ActionKind::kGeneral;
    ApiType style = ApiType::kRaw;
    std::string signedText;  // the payload's bytes, then <MD5>signature</MD5>, as they arrived

    // What was signed: the bytes before the last "<MD5>" (all of them when
    // there is none).
    std::string_view Payload() const;
    // The signature as it came, between the last "<MD5>" and the "</MD5>"
    // after it; nothing when the request carries none.
    std::optional<std::string_view> Signature() const;
    // Whether the signature is the MD5 of the payload and `key` (code page
    // 936), hex digits in either case.
    bool Verifies(std::string_view key) const;
};

// The largest body the platform reads.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024;

// A request already split by a web server: its method, its path without
// the query, the query's first key ("" when there is none), its body.
Result<SignedRequest> ReadSignedRequest(std::string_view method, std::string_view path,
                                                              std::string_view command, std::string_view body);
// A request as it went over the wire: request line, header lines, body.
Result<SignedRequest> ReadSignedRequest(std::string_view bytes);

// Percent-decoding of one form value ('+' is a blank); nothing on a broken escape.
std::optional<std::string> FormDecode(std::string_view text);

// The value of each element of a payload, first occurrence of each tag.
std::map<std::string, std::string> ParseElements(std::string_view payload);

// A payload's bytes as code page 936, and whether they came as UTF-8: a
// payload that is well-formed UTF-8 with a character beyond ASCII is taken
// for UTF-8 (a form sends either; ASCII is the same in both).
GbkText PayloadAsGbk(std::string_view payload, bool* wasUtf8 = nullptr);

// The form a request was made from, as far as its bytes tell: family, API
// style, charset, operation (by its OP or KIND element), PID, CID and the
// payload in code page 936; host from its Host line when `bytes` has one.
// The key is not in the request: the form's stays as it is given.
struct ReadForm {
    FormState form;
    GbkText date;           // the payload's <DATE>
    std::string operation;  // the OP or KIND element's value as it came
    std::optional<std::string> signature;
};
ReadForm FormOf(const SignedRequest& request, std::string_view hostLine = {}, FormState base = {});
// The same from a request's whole bytes.
Result<ReadForm> ReadRequestForm(std::string_view bytes, FormState base = {});

}  // namespace orvek
