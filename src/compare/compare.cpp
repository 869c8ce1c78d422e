/*
 * Compares two exchanges field by field. AnswerOf turns an ending, an optional result code and the
 * raw response into an Answer with its headers and body lines. Rules gathers, from a set's ignore
 * rules, the body lines, the header names and the value patterns that may differ. Compare reports
 * the differences: the outcome first, then the code, the body lines and the headers. Rules::Key
 * masks the patterned spans of a value, so two values compare equal when they differ only inside
 * such spans.
 */
#include "compare/compare.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "codec/codec.h"
#include "codec/shown_text.h"
#include "results/http_message.h"
#include "results/progress_log.h"
#include "results/return_codes.h"
#include "sets/set_runner.h"
#include "transport/response_reader.h"

namespace orvek::compare {
namespace {

// The same table maps both ways, so each name must be unique for EndingNamed to read back what
// EndingName wrote; an ending not listed prints as "?".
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

// The cast to unsigned char keeps bytes of 0x80 or above from reaching std::tolower as negative
// values.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Uses the single-line form, so line breaks and controls inside a value appear as \x escapes
// within the quotes.
std::string Quoted(std::string_view bytes) { return std::string("'").append(ShownServerText(bytes)).append("'"); }

// Every value of header `name` in `answer`, in the order they came.
std::vector<std::string_view> ValuesOf(const Answer& answer, const std::string& name) {
    std::vector<std::string_view> values;
    for (const auto& [n, value] : answer.headers) {
        // `name` must already be lower case; only the header's own name is lowered here.
        if (Lower(n) == name) values.emplace_back(value);
    }
    return values;
}

std::string QuotedValues(const std::vector<std::string_view>& values) {
    if (values.empty()) return "(none)";
    std::string text;
    for (const std::string_view value : values) text += (text.empty() ? "" : ", ") + Quoted(value);
    return text;
}

std::string CodeText(const std::optional<std::int32_t>& code, ActionKind family) {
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

Answer AnswerOf(Ending ending, std::optional<std::int32_t> code, std::string_view response) {
    Answer answer;
    answer.ending = ending;
    // A code is kept only for an answered exchange, so two exchanges with the same other ending
    // never differ in their code.
    answer.code = ending == Ending::kAnswered ? code : std::nullopt;
    answer.response = std::string(response);
    const MessageParts message = SplitMessage(response);
    for (const auto& [name, value] : message.headers) answer.headers.emplace_back(name, value);
    // An empty body leaves lines empty; index 0 of lines holds the code, as Compare counts it.
    if (!message.body.empty()) answer.lines = sets::BodyLines(message.body);
    return answer;
}

Answer AnswerOf(Ending ending, std::string_view response) { return AnswerOf(ending, ResultCodeOf(response), response); }

Answer AnswerOf(const ExchangeOutcome& outcome) { return AnswerOf(outcome.ending, outcome.code, outcome.response); }

Rules::Rules(const sets::IgnoreRules& rules) {
    RE2::Options options;
    options.set_log_errors(false);
    // The built-in masks always come first and cannot be switched off by the rules.
    for (const char* pattern : kChangingValues) masks_.push_back(std::make_unique<RE2>(pattern, options));
    for (const std::string& rule : rules) {
        if (rule.rfind("line:", 0) == 0) {
            lines_.push_back(static_cast<std::size_t>(std::strtoul(rule.c_str() + 5, nullptr, 10)));
        } else if (rule.rfind("re:", 0) == 0) {
            auto mask = std::make_unique<RE2>(rule.substr(3), options);
            // A pattern RE2 rejects is dropped silently, because error logging is off; rules with
            // an unknown prefix are ignored entirely.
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

std::string Rules::Key(std::string_view bytes) const {
    std::vector<std::size_t> offsets;
    // The masks see the shown UTF-8 form; offsets carry each match back to the span of source
    // bytes it covers.
    const std::string shown = ShownServerText(bytes, LineBreaks::kShown, &offsets);
    // The spans the masks find, as ranges of the bytes.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const auto& mask : masks_) {
        const re2::StringPiece text(shown);
        // Letting `at` equal the size allows a match at the very end; an empty match moves on by
        // one so the loop always advances.
        for (std::size_t at = 0; at <= shown.size();) {
            re2::StringPiece match;
            if (!mask->Match(text, at, shown.size(), RE2::UNANCHORED, &match, 1)) break;
            const std::size_t begin = static_cast<std::size_t>(match.data() - shown.data()), end = begin + match.size();
            // offsets holds one entry past the end of shown, so offsets[end] is valid; a match
            // that lies within the picture of one source byte maps to an empty span.
            if (end > begin) spans.emplace_back(offsets[begin], offsets[end]);
            at = end > at ? end : at + 1;
        }
    }
    // Sorted by start, then by end, so the merge below sees every span that overlaps the one
    // marked last right after it.
    std::sort(spans.begin(), spans.end());
    // Each span a mark (NUL and 'M'), each NUL of the bytes doubled: no run
    // of bytes can pass for a mark.
    std::string key;
    key.reserve(bytes.size());
    std::size_t next = 0;
    for (const auto& [begin, end] : spans) {
        if (end <= begin) continue;
        // For example, "at 09:05:07 ok" becomes "at " followed by the mark and " ok".
        if (begin >= next) {
            for (; next < begin; ++next) {
                key.push_back(bytes[next]);
                if (bytes[next] == '\0') key.push_back('\0');
            }
            key.append("\0M", 2);
            next = end;
        } else if (end > next) {
            next = end;  // overlaps the span marked last, which grows
        }
    }
    // Copies the bytes after the last span, with each NUL doubled as before.
    for (; next < bytes.size(); ++next) {
        key.push_back(bytes[next]);
        if (bytes[next] == '\0') key.push_back('\0');
    }
    return key;
}

std::vector<Difference> Compare(const Answer& a, const Answer& b, ActionKind family, const Rules& rules) {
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
        // A line present on one side alone is always reported unless its number is ignored.
        if (inA && inB && rules.Key(a.lines[i]) == rules.Key(b.lines[i])) continue;
        const std::string field = "line " + std::to_string(line);
        differences.push_back({field, field + ": " + (inA ? Quoted(a.lines[i]) : "(none)") + " → " +
                                          (inB ? Quoted(b.lines[i]) : "(none)")});
    }
    // Headers that matter: each name once, in the order it first came, with
    // every value it came with.
    std::vector<std::pair<std::string, std::string>> names;  // lower case, as first written
    // Names come from a's headers first, then b's, and each keeps the spelling it was first seen
    // with, for display.
    for (const auto* side : {&a, &b}) {
        for (const auto& header : side->headers) {
            const std::string lower = Lower(header.first);
            if (rules.IgnoresHeader(lower)) continue;
            if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == lower; })) {
                names.emplace_back(lower, header.first);
            }
        }
    }
    for (const auto& [lower, name] : names) {
        const auto left = ValuesOf(a, lower), right = ValuesOf(b, lower);
        // Values are compared pairwise in order, so the same values in a different order, or one
        // extra value, count as a difference.
        const bool same = left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                                    [&rules](std::string_view x, std::string_view y) {
                                                                        return rules.Key(x) == rules.Key(y);
                                                                    });
        if (same) continue;
        // The header name is server bytes too, so it is shown through the same escaping.
        const std::string shownName = ShownServerText(name);
        differences.push_back({"header " + shownName,
                               "header " + shownName + ": " + QuotedValues(left) + " → " + QuotedValues(right)});
    }
    return differences;
}

}  // namespace orvek::compare
