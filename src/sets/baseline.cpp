/*
 * Writes a set run's answers as a TOML baseline and reads one back. BaselineText writes a fixed
 * shape that LineReader reads one line at a time without toml++: comments, source and set, then
 * [[answer]] blocks of name, family, ending, an optional code and a base64 response. The first
 * line outside that shape marks the text as edited, and ParseEdited then hands the whole text,
 * rewritten to ASCII, to toml++. Either way an answer needs a name, a family from 0 to 2, an
 * ending, and a response that decodes from base64; a code is kept only if it fits in 32 bits.
 */
#include "sets/baseline.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "codec/codec.h"
#include "request/input_files.h"
#include "reports/report_text.h"
#include "sets/toml_ascii.h"

namespace orvek::sets {
namespace {

// A baseline of a thousand answers of 64 KiB each, and room.
constexpr std::size_t kBaselineLimit = 256u << 20;
// A baseline edited by hand into TOML of another shape is read whole by
// toml++, up to this size.
constexpr std::size_t kEditedLimit = 16u << 20;

// Spaces and tabs are trimmed at both ends, and a carriage return only at the end, so CRLF lines
// split on \n compare the same.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool IsHex(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Encodes a code point as UTF-8 in one to four bytes; for example U+00E9 takes the two-byte
// branch, giving 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
void PutCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A TOML basic string at the start of `text` (its quotes included), with
// nothing but a comment after it; nothing when it is none.
std::optional<std::string> BasicString(std::string_view text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string out;
    std::size_t i = 1;
    for (;; ++i) {
        if (i >= text.size()) return std::nullopt;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') break;
        // Raw control characters other than tab, and DEL, are refused, as TOML refuses them in a
        // basic string.
        if ((c < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'b': out.push_back('\b'); break;
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'f': out.push_back('\f'); break;
            case 'r': out.push_back('\r'); break;
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case 'u':
            case 'U': {
                const std::size_t digits = text[i] == 'u' ? 4 : 8;
                if (i + digits >= text.size() || !IsHex(text.substr(i + 1, digits))) return std::nullopt;
                const auto cp = static_cast<std::uint32_t>(std::stoul(std::string(text.substr(i + 1, digits)), nullptr, 16));
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
                PutCodePoint(out, cp);
                i += digits;
                break;
            }
            default: return std::nullopt;
        }
    }
    // After the closing quote only blanks or a comment may follow; anything else makes the line
    // another shape.
    const std::string_view rest = Trimmed(text.substr(i + 1));
    if (!rest.empty() && rest.front() != '#') return std::nullopt;
    // Bytes copied as they stand must still form valid UTF-8 together with the output of the
    // escapes.
    if (!IsValidUtf8(out)) return std::nullopt;
    return out;
}

// Everything from the first # is dropped and one leading + is allowed, so "42 # note" gives 42,
// while "4x" gives nothing because from_chars must consume every character.
std::optional<std::int64_t> Integer(std::string_view text) {
    const std::size_t comment = text.find('#');
    text = Trimmed(text.substr(0, comment));
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The baseline's lines as this file writes them: comments, blank lines,
// [[answer]], and key = value with a basic string or an integer.
class LineReader {
public:
    // `name` starts every error message.
    explicit LineReader(std::string name) : name_(std::move(name)) {}

    // False at the first line of another shape (`edited_` is then set) or
    // an answer that lacks a part (`error_`).
    bool Take(std::string_view line) {
        ++line_;
        const std::string_view text = Trimmed(line);
        // Blank lines and comments are skipped everywhere, whether inside an answer or not.
        if (text.empty() || text.front() == '#') return true;
        // A new [[answer]] first closes the one before it, so an incomplete answer is reported
        // before the next one begins.
        if (text == "[[answer]]") return Finish() && Begin();
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) return Edited();
        const std::string_view key = Trimmed(text.substr(0, equals)), value = Trimmed(text.substr(equals + 1));
        // family and code must be integers wherever they stand; outside an answer they are checked
        // and then ignored.
        if (key == "family" || key == "code") {
            const auto number = Integer(value);
            if (!number) return Edited();
            if (!inAnswer_) return true;
            if (key == "family") family_ = *number;
            if (key == "code") code_ = *number;
            return true;
        }
        auto string = BasicString(value);
        // Any other key must hold a basic string, and keys other than the known ones are accepted
        // and dropped.
        if (!string) return Edited();
        if (!inAnswer_) {
            if (key == "source") baseline_.source = std::move(*string);
            if (key == "set") baseline_.set = std::move(*string);
        } else if (key == "name") {
            answer_.name = std::move(*string);
            hasName_ = true;
        } else if (key == "ending") {
            answer_.ending = std::move(*string);
        } else if (key == "response") {
            // A response that is a string but not base64 counts as an incomplete answer, not as
            // another shape, so toml++ is never tried for it.
            auto bytes = FromBase64(*string);
            if (!bytes) return Incomplete();
            answer_.response = std::move(*bytes);
            hasResponse_ = true;
        }
        return true;
    }
    bool Finish() {
        if (!inAnswer_) return true;
        // The family must be 0 to 2 and the ending non-empty, and a code, when present, must fit
        // in 32 bits.
        if (!hasName_ || !family_ || *family_ < 0 || *family_ > 2 || answer_.ending.empty() || !hasResponse_) return Incomplete();
        if (code_ && (*code_ < INT32_MIN || *code_ > INT32_MAX)) return Incomplete();
        answer_.family = static_cast<ActionKind>(*family_);
        if (code_) answer_.code = static_cast<std::int32_t>(*code_);
        baseline_.answers.push_back(std::move(answer_));
        inAnswer_ = false;
        return true;
    }

    bool edited() const { return edited_; }
    const std::optional<Error>& error() const { return error_; }
    Result<Baseline> Read() {
        if (error_) return *error_;
        // Only a text that never had an [[answer]] line is refused here.
        if (baseline_.answers.empty() && !sawAnswer_) return Error{name_ + ": not a baseline (no [[answer]])"};
        return std::move(baseline_);
    }

private:
    bool Begin() {
        inAnswer_ = sawAnswer_ = true;
        answer_ = {};
        family_.reset();
        code_.reset();
        hasResponse_ = hasName_ = false;
        // The [[answer]] line's number is kept so that an incomplete answer is reported where it
        // began.
        answerLine_ = line_;
        return true;
    }
    bool Edited() {
        edited_ = true;
        return false;
    }
    bool Incomplete() {
        error_ = Error{name_ + ":" + std::to_string(answerLine_) +
                          ":1: an answer has a name, a family, an ending and a response in base64"};
        return false;
    }

    std::string name_;
    Baseline baseline_;
    BaselineAnswer answer_;
    std::optional<std::int64_t> family_, code_;
    bool inAnswer_ = false, sawAnswer_ = false, hasName_ = false, hasResponse_ = false, edited_ = false;
    std::uint32_t line_ = 0, answerLine_ = 0;
    std::optional<Error> error_;
};

// A baseline in TOML of any shape, read whole by toml++.
Result<Baseline> ParseEdited(std::string_view text, const std::string& name) {
    // Errors carry toml++'s line and column of the failing node.
    const auto at = [&name](const toml::source_position& where, const std::string& what) {
        return Error{name + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " + what};
    };
    // Through the same gate as a set's text: toml++ is handed ASCII only,
    // and only what is bounded.
    auto rewritten = ToAsciiToml(text);
    if (const auto* error = rewritten.failed()) {
        return Error{name + ":" + error->reason};
    }
    toml::table document;
    try {
        document = toml::parse(rewritten->text, name);
    } catch (const toml::parse_error& error) {
        return at(error.source().begin, std::string(error.description()));
    }
    Baseline baseline;
    // A missing or non-string source or set becomes empty rather than an error.
    baseline.source = document["source"].value_or(std::string());
    baseline.set = document["set"].value_or(std::string());
    const toml::array* answers = document["answer"].as_array();
    if (answers == nullptr) return Error{name + ": not a baseline (no [[answer]])"};
    for (const toml::node& node : *answers) {
        const toml::table* table = node.as_table();
        // An element that is not a table yields no fields, so it fails the check below at its own
        // position.
        const auto answerName = table != nullptr ? (*table)["name"].value<std::string>() : std::nullopt;
        const auto family = table != nullptr ? (*table)["family"].value<std::int64_t>() : std::nullopt;
        const auto ending = table != nullptr ? (*table)["ending"].value<std::string>() : std::nullopt;
        const auto response = table != nullptr ? (*table)["response"].value<std::string>() : std::nullopt;
        const auto code = table != nullptr ? (*table)["code"].value<std::int64_t>() : std::nullopt;
        const auto bytes = response ? FromBase64(*response) : std::nullopt;
        if (!answerName || !family || *family < 0 || *family > 2 || !ending || !bytes ||
            (code && (*code < INT32_MIN || *code > INT32_MAX))) {
            return at(node.source().begin, "an answer has a name, a family, an ending and a response in base64");
        }
        BaselineAnswer answer{*answerName, static_cast<ActionKind>(*family), *ending, *bytes, std::nullopt};
        if (code) answer.code = static_cast<std::int32_t>(*code);
        baseline.answers.push_back(std::move(answer));
    }
    return baseline;
}

}  // namespace

// Writes exactly the shape LineReader reads back: two comment lines, source and set, then one
// [[answer]] block per answer, with code only when present.
std::string BaselineText(const Baseline& baseline) {
    std::string text = "# A TestOrvek baseline: " + ShownAsUtf8(baseline.source, true, false) +
                       "\n# Compare a later run with it: testorvek-cli run SET --baseline FILE\nsource = " +
                       TomlText(baseline.source) + "\nset = " + TomlText(baseline.set) + "\n";
    for (const BaselineAnswer& answer : baseline.answers) {
        text += "\n[[answer]]\nname = " + TomlText(answer.name) + "\nfamily = " + std::to_string(ToInt(answer.family)) +
                "\nending = " + TomlText(answer.ending) + "\n";
        if (answer.code) text += "code = " + std::to_string(*answer.code) + "\n";
        // Base64's characters need no escaping in a TOML basic string, so the response is quoted
        // as it is.
        text += "response = \"" + Base64(answer.response) + "\"\n";
    }
    return text;
}

// The file is first read line by line, up to 256 MiB; only a file of another shape is read again
// whole, under the smaller 16 MiB limit for toml++.
Result<Baseline> LoadBaseline(const std::filesystem::path& file) {
    const std::string name = PathUtf8(file);
    LineReader reader(name);
    const Done read = ReadTextLines(file, kBaselineLimit, [&reader](std::string_view line) { return reader.Take(line); });
    if (!read) return read.error();
    if (reader.edited()) {
        auto text = ReadTextFile(file, kEditedLimit);
        if (auto* error = text.failed()) return *error;
        return ParseEdited(*text, name);
    }
    // The last answer has no following [[answer]] to close it, so Finish does that here; it is
    // skipped after an error so the first error stands.
    if (!reader.error()) reader.Finish();
    return reader.Read();
}

Result<Baseline> ParseBaseline(std::string_view text, const std::string& name) {
    LineReader reader(name);
    // Splits on \n itself; the <= lets a text without a final newline yield its last line, and a
    // trailing newline yields an empty line that is skipped.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // Stops at the first line the reader refuses, whether it is of another shape or closes an
        // incomplete answer.
        if (!reader.Take(text.substr(start, end - start))) break;
        start = end + 1;
    }
    if (reader.edited()) {
        // Text already in memory is held to the same size limit that toml++ gets when reading a
        // file.
        if (text.size() > kEditedLimit) return Error{name + ": a baseline of another shape is read up to 16 MiB"};
        return ParseEdited(text, name);
    }
    if (!reader.error()) reader.Finish();
    return reader.Read();
}

}  // namespace orvek::sets
