// testorvek-cli send --save-to: the request just sent, appended to a
// request set so that `run` sends it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/result.h"

namespace orvek::cli {

// Appends a request as a set's [[request]] (with [defaults] when the file is
// new): what `send --save-to` records. UTF-8 texts; `payload` nothing for a
// sample. Why nothing was recorded: a file that cannot be written, or a set
// already there that is malformed.
struct RecordedRequest {
    std::string name, family, op, pid, cid, host, api;
    std::optional<std::string> payload;
    std::uint32_t port = 0;
    bool utf8 = false;
    std::int32_t code = 0;
};
// Before sending: why the request could not be recorded in `file`.
Done CheckSetToAppend(const std::string& file);
Done AppendToSet(const std::string& file, const RecordedRequest& request);

}  // namespace orvek::cli
