// A run kept to compare later runs with: for each request of a set, how its
// exchange ended and every byte that came back. Written and read here, the
// one home of the baseline file (TOML, the answers in base64).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "request_set.h"

namespace orvek::sets {

struct BaselineAnswer {
    std::string name;      // the request's, UTF-8
    int family = 0;
    std::string ending;    // as compare::EndingName writes it
    std::string response;  // every byte received
};

struct Baseline {
    std::string source;    // UTF-8: what it was taken from, for the reports
    std::vector<BaselineAnswer> answers;
};

// The baseline file's text.
std::string BaselineText(const Baseline& baseline);
std::variant<Baseline, SetError> LoadBaseline(const std::filesystem::path& file);
// The same for a baseline's text; `name` names it in the messages.
std::variant<Baseline, SetError> ParseBaseline(std::string_view text, const std::string& name);

}  // namespace orvek::sets
