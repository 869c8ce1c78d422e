// Request sets: a file of terminal calls in a fixed order, each with the
// result it must get, read from TOML (UTF-8).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/result.h"
#include "request/form_layers.h"
#include "request/protocol.h"

namespace re2 {
class RE2;
}

namespace orvek::sets {

// Form fields a set's [defaults] or one request gives: layers of the one
// road from options to a form (form_layers.h).
using Fields = FormLayer;

struct Expectation {
    enum class Kind { kSuccess, kFailure, kCodes };
    Kind kind = Kind::kSuccess;
    std::vector<std::int32_t> codes;         // kCodes: any of these
    std::optional<std::string> bodyContains;  // UTF-8
};

// A value taken from the answer for later payloads: the N-th line of the
// body (from 1, without its line break), or the first group of the first
// match of a regular expression (RE2's syntax: what ECMAScript writes, but
// for back-references and look-arounds; its time is linear in the answer).
struct Capture {
    std::string name;
    std::optional<int> line;
    std::string pattern;  // UTF-8, when not a line
    std::shared_ptr<const re2::RE2> expression;  // the pattern, compiled once when the set is read
};

// What a comparison of two answers leaves aside, beyond what always
// changes: "line:N" (the N-th line of the body), "re:EXPR" (whatever the
// expression matches in a line, RE2's syntax) or "header:NAME".
using IgnoreRules = std::vector<std::string>;

struct SetRequest {
    std::string name;  // UTF-8
    ActionKind family = ActionKind::kGeneral;
    int operation = 0;                   // position in the family's list, for the sample
    std::optional<GbkText> payload;  // with {{NAME}} places; else the sample
    Fields fields;
    Expectation expect;
    std::vector<Capture> captures;
    IgnoreRules ignore;  // its own, after the set's
    int line = 0;  // where the request starts in the file
};

struct RequestSet {
    std::filesystem::path file;
    Fields defaults;
    IgnoreRules ignore;  // [defaults]' ignore, for every request
    std::vector<SetRequest> requests;
};

// "FILE:LINE:COLUMN: what is wrong".
// Reads and checks a whole set (and the payload and key files it names)
// before anything is sent. The files a set names must lie within `fileRoot`
// (by default the set's own folder), links followed.
// A file of form fields alone, as a set's [defaults] writes them (host,
// port, key or key_file, pid, cid, api, utf8, timeout): where and as whom a
// comparison sends.
Result<Fields> LoadFieldsFile(const std::filesystem::path& file);

Result<RequestSet> LoadRequestSet(const std::filesystem::path& file,
                                                  const std::optional<std::filesystem::path>& fileRoot = {});
// The same for a set's text; `file` names it and places its payload files.
Result<RequestSet> ParseRequestSet(std::string_view text, const std::filesystem::path& file,
                                                   const std::optional<std::filesystem::path>& fileRoot = {});

}  // namespace orvek::sets
