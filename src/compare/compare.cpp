#include "compare.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "codec.h"
#include "exchange_history.h"
#include "progress_log.h"
#include "return_codes.h"
#include "set_runner.h"

namespace orvek::compare {
namespace {

constexpr std::array<std::pair<Ending, const char*>, 11> kEndingNames = {{
    {Ending::kAnswered, "answered"},
    {Ending::kNoResultCode, "no result code"},
    {Ending::kCutShort, "cut short"},
    {Ending::kNoConnection, "no connection"},
    {Ending::kNoSocket, "no socket"},
    {Ending::kTimedOut, "time-out"},
    {Ending::kClosed, "closed without answering"},
    {Ending::kReset, "reset"},
    {Ending::kBadStatus, "bad status"},
    {Ending::kStopped, "stopped"},
    {Ending::kNotStarted, "not sent"},
}};

// Headers whose values change by themselves, or follow the body.
constexpr std::array<const char*, 7> kChangingHeaders = {"date",    "content-length", "connection", "expires",
                                                         "last-modified", "set-cookie",     "server"};

// Values that change by themselves: dates (2026.12.13, 2026-12-13), times
// (09:05:07, 09:05) and 32-digit signatures.
constexpr std::array<const char*, 3> kChangingValues = {R"(\d{4}[-./]\d{1,2}[-./]\d{1,2})", R"(\d{1,2}:\d{2}(:\d{2})?)",
                                                        R"(\b[0-9a-fA-F]{32}\b)"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Quoted(std::string_view gbk) { return std::string("'").append(GbkToUtf8Text(gbk)).append("'"); }

std::string CodeText(const std::optional<std::int32_t>& code, int family) {
    if (!code) return "(none)";
    std::string text = std::to_string(*code);
    // A failure's meaning from the family's table, when the table knows it.
    const char* meaning = IsSuccessCode(*code) ? nullptr : DescribeReturnCode(family, *code);
    if (meaning != nullptr && std::string_view(meaning) != kUnknownReturnCode) {
        text.append(" '").append(GbkToUtf8Text(meaning)).append("'");
    }
    return text;
}

}  // namespace

const char* EndingName(Ending ending) {
    for (const auto& [value, name] : kEndingNames) {
        if (value == ending) return name;
    }
    return "?";
}

std::optional<Ending> EndingNamed(std::string_view name) {
    for (const auto& [value, known] : kEndingNames) {
        if (name == known) return value;
    }
    return std::nullopt;
}

Answer AnswerOf(Ending ending, std::string_view response) {
    Answer answer;
    answer.ending = ending;
    answer.response = std::string(response);
    const MessageParts message = SplitMessage(response);
    for (const auto& [name, value] : message.headers) answer.headers.emplace_back(name, value);
    if (!message.body.empty()) answer.lines = sets::BodyLines(message.body);
    if (ending == Ending::kAnswered && !answer.lines.empty()) {
        const std::string& first = answer.lines.front();
        char* end = nullptr;
        const long value = std::strtol(first.c_str(), &end, 10);
        if (end != first.c_str()) answer.code = static_cast<std::int32_t>(value);
    }
    return answer;
}

Answer AnswerOf(const ExchangeOutcome& outcome) {
    Answer answer = AnswerOf(outcome.ending, outcome.response);
    answer.code = outcome.code;  // as the one response reader read it
    return answer;
}

Rules::Rules(const sets::IgnoreRules& rules) {
    RE2::Options options;
    options.set_log_errors(false);
    for (const char* pattern : kChangingValues) masks_.push_back(std::make_unique<RE2>(pattern, options));
    for (const std::string& rule : rules) {
        if (rule.rfind("line:", 0) == 0) {
            lines_.push_back(static_cast<std::size_t>(std::strtoul(rule.c_str() + 5, nullptr, 10)));
        } else if (rule.rfind("re:", 0) == 0) {
            auto mask = std::make_unique<RE2>(rule.substr(3), options);
            if (mask->ok()) masks_.push_back(std::move(mask));
        } else if (rule.rfind("header:", 0) == 0) {
            headers_.push_back(Lower(rule.substr(7)));
        }
    }
}

Rules::~Rules() = default;
Rules::Rules(Rules&&) noexcept = default;
Rules& Rules::operator=(Rules&&) noexcept = default;

bool Rules::IgnoresLine(std::size_t line) const { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }

bool Rules::IgnoresHeader(std::string_view name) const {
    const std::string lower = Lower(name);
    return std::find(kChangingHeaders.begin(), kChangingHeaders.end(), lower) != kChangingHeaders.end() ||
           std::find(headers_.begin(), headers_.end(), lower) != headers_.end();
}

std::string Rules::Masked(std::string text) const {
    for (const auto& mask : masks_) RE2::GlobalReplace(&text, *mask, "…");
    return text;
}

std::vector<Difference> Compare(const Answer& a, const Answer& b, int family, const Rules& rules) {
    std::vector<Difference> differences;
    if (a.ending != b.ending) {
        differences.push_back({"outcome", std::string("outcome: ") + EndingName(a.ending) + " → " + EndingName(b.ending)});
        return differences;  // nothing else of two such exchanges compares
    }
    if (a.code != b.code) {
        differences.push_back({"code", "code " + CodeText(a.code, family) + " → " + CodeText(b.code, family)});
    }
    // The data after the code: line 1 is the code itself.
    for (std::size_t i = 1; i < std::max(a.lines.size(), b.lines.size()); ++i) {
        const std::size_t line = i + 1;
        if (rules.IgnoresLine(line)) continue;
        const bool inA = i < a.lines.size(), inB = i < b.lines.size();
        const std::string left = inA ? rules.Masked(GbkToUtf8Text(a.lines[i])) : std::string();
        const std::string right = inB ? rules.Masked(GbkToUtf8Text(b.lines[i])) : std::string();
        if (inA && inB && left == right) continue;
        const std::string field = "line " + std::to_string(line);
        differences.push_back({field, field + ": " + (inA ? Quoted(a.lines[i]) : "(none)") + " → " +
                                          (inB ? Quoted(b.lines[i]) : "(none)")});
    }
    // Headers that matter: each name once, in the order they first came.
    std::vector<std::string> names;
    for (const auto* side : {&a, &b}) {
        for (const auto& header : side->headers) {
            const std::string& name = header.first;
            if (rules.IgnoresHeader(name)) continue;
            if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return Lower(n) == Lower(name); })) {
                names.push_back(name);
            }
        }
    }
    const auto valueOf = [](const Answer& answer, const std::string& name) -> std::optional<std::string> {
        for (const auto& [n, value] : answer.headers) {
            if (Lower(n) == Lower(name)) return value;
        }
        return std::nullopt;
    };
    for (const std::string& name : names) {
        const auto left = valueOf(a, name), right = valueOf(b, name);
        if (left && right && rules.Masked(GbkToUtf8Text(*left)) == rules.Masked(GbkToUtf8Text(*right))) continue;
        differences.push_back({"header " + name, "header " + name + ": " + (left ? Quoted(*left) : "(none)") + " → " +
                                                     (right ? Quoted(*right) : "(none)")});
    }
    return differences;
}

}  // namespace orvek::compare
