// An HTTP message (a request or an answer) taken apart where it is kept or
// shown: its header block and body, a header's value, the signature a
// request carried.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvek {

// An HTTP message (a request or an answer) split at its header block: the
// first line, each header line that has a name (its value without the
// blanks before it), the header block with its blank line (all of it when
// the block never ended), and what follows.
struct MessageParts {
    std::string_view firstLine;
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::string_view head, body;
};
MessageParts SplitMessage(std::string_view bytes);
// A header's value by its name in any case; nothing when it is not there.
std::optional<std::string_view> HeaderValue(const MessageParts& message, std::string_view name);
// What follows the request's header block.
std::string_view RequestBody(std::string_view request);

// The MD5 signature an exchange's request carried (in its payload's <MD5>
// element, plainly or percent-encoded); empty when it carries none.
std::string SignatureIn(std::string_view request);

}  // namespace orvek
