// Request sets: a file of terminal calls in a fixed order, each with the
// result it must get, read from TOML (UTF-8).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvek::sets {

// Form fields a set's [defaults], one request or the command line gives,
// UTF-8 as written. What none of them gives comes from the settings file.
struct Fields {
    std::optional<std::string> host, key, pid, cid, api;
    std::optional<std::filesystem::path> keyFile;  // resolved against the set's directory
    std::optional<std::int64_t> port;
    std::optional<bool> utf8;
    std::optional<double> timeout;  // seconds, for connecting and for each receive

    // `over`'s values where it has them, ours elsewhere.
    Fields With(const Fields& over) const;
};

struct Expectation {
    enum class Kind { kSuccess, kFailure, kCodes };
    Kind kind = Kind::kSuccess;
    std::vector<std::int32_t> codes;         // kCodes: any of these
    std::optional<std::string> bodyContains;  // UTF-8
};

// A value taken from the answer for later payloads: the N-th line of the
// body (from 1, without its line break), or the first group of the first
// match of an ECMAScript regular expression.
struct Capture {
    std::string name;
    std::optional<int> line;
    std::string pattern;  // UTF-8, when not a line
    std::shared_ptr<const std::regex> expression;  // the pattern, compiled once when the set is read
};

struct SetRequest {
    std::string name;  // UTF-8
    int family = 0;
    int operation = 0;                   // position in the family's list, for the sample
    std::optional<std::string> payload;  // code page 936, with {{NAME}} places; else the sample
    Fields fields;
    Expectation expect;
    std::vector<Capture> captures;
    int line = 0;  // where the request starts in the file
};

struct RequestSet {
    std::filesystem::path file;
    Fields defaults;
    std::vector<SetRequest> requests;
};

// "FILE:LINE:COLUMN: what is wrong".
struct SetError {
    std::string message;
};

// Reads and checks a whole set (and the payload files it names) before
// anything is sent.
std::variant<RequestSet, SetError> LoadRequestSet(const std::filesystem::path& file);
// The same for a set's text; `file` names it and places its payload files.
std::variant<RequestSet, SetError> ParseRequestSet(std::string_view text, const std::filesystem::path& file);

// The family names of a set: general, scan, bag.
inline constexpr const char* kFamilyNames[] = {"general", "scan", "bag"};
// The API type names: nv, std, raw.
inline constexpr const char* kApiNames[] = {"nv", "std", "raw"};

}  // namespace orvek::sets
