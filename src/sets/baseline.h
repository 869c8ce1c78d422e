// A run kept to compare later runs with: for each request of a set, how its
// exchange ended, its result code and every byte that came back. Written and
// read here, the one home of the baseline file (TOML, the answers in base64).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sets/request_set.h"
#include "request/protocol.h"

namespace orvek::sets {

struct BaselineAnswer {
    std::string name;      // the request's, UTF-8
    ActionKind family = ActionKind::kGeneral;
    std::string ending;    // as EndingName writes it
    std::string response;  // every byte received
    // The code the one response reader read when the answer came; a
    // baseline of an earlier TestOrvek has none kept.
    std::optional<std::int32_t> code;
};

struct Baseline {
    std::string source;    // UTF-8: what it was taken from, for the reports
    std::string set;       // UTF-8: the set file's name; empty in a baseline of an earlier TestOrvek
    std::vector<BaselineAnswer> answers;
};

// The baseline file's text.
std::string BaselineText(const Baseline& baseline);
// Read a line at a time, never held whole: a baseline may be as large as
// the answers of a long set.
Result<Baseline> LoadBaseline(const std::filesystem::path& file);
// The same for a baseline's text; `name` names it in the messages.
Result<Baseline> ParseBaseline(std::string_view text, const std::string& name);

}  // namespace orvek::sets
