#include "sets/toml_ascii.h"

#include <cstdio>

namespace orvek::sets {
namespace {

// The code point at `at` and its length in bytes; a length of 0 for bytes
// that are not UTF-8 (overlong forms and surrogates included).
std::pair<char32_t, std::size_t> Decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return {0, 0};
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
    return {value, length};
}

std::string Escape(char32_t value) {
    char text[16];
    if (value <= 0xFFFF) std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(value));
    else std::snprintf(text, sizeof text, "\\U%08X", static_cast<unsigned>(value));
    return text;
}

class Rewriter {
public:
    explicit Rewriter(std::string_view in) : in_(in) { out_.columns.emplace_back(); }

    // A failure where the reading stands, "LINE:COLUMN: what", for the
    // caller to put the file's name before.
    Error Here(const std::string& what) const {
        return Error{std::to_string(line_) + ":" + std::to_string(column_) + ": " + what};
    }

    Result<AsciiToml> Run() {
        if (in_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // a byte-order mark before the text
        while (i_ < in_.size()) {
            if (in_[i_] == '\n') {
                out_.text += '\n';
                out_.columns.emplace_back();
                ++line_;
                column_ = 0;
                if (state_ != State::kLongBasic && state_ != State::kLongLiteral) state_ = State::kOutside;
                if (state_ == State::kOutside) last_ = '\n';
                dots_ = 0;
                ++i_;
                continue;
            }
            const auto [value, length] = Decode(in_, i_);
            ++column_;
            if (length == 0) return Here("the text is not UTF-8 here");
            if (!Step(value, length)) {
                if (!beyond_.empty()) return Here(beyond_);
                std::string what(1, '\'');
                what.append(in_.substr(i_, length)).append("' outside quotes (text other than ASCII goes in a string)");
                return Here(what);
            }
        }
        return std::move(out_);
    }

private:
    enum class State { kOutside, kComment, kBasic, kLiteral, kLongBasic, kLongLiteral };

    bool At(std::string_view what) const { return in_.substr(i_, what.size()) == what; }

    // Rewritten text that stands for the character at the current column.
    void Emit(std::string_view text) {
        out_.text += text;
        out_.columns.back().insert(out_.columns.back().end(), text.size(), column_);
    }
    // ASCII characters of the file taken over one for one, the first at the
    // current column.
    void Take(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            if (k > 0) ++column_;
            Emit(std::string_view(&in_[i_ + k], 1));
        }
        i_ += count;
    }

    // False for a character beyond ASCII outside strings and comments.
    bool Step(char32_t value, std::size_t length) {
        const char c = static_cast<char>(value);
        switch (state_) {
            case State::kOutside: return Outside(value);
            case State::kComment:
                if (value >= 0x80) Emit("x");  // its text does not matter
                else Emit(std::string_view(&c, 1));
                i_ += length;
                return true;
            case State::kBasic:
            case State::kLongBasic: InBasic(value, length); return true;
            case State::kLiteral:
            case State::kLongLiteral: InLiteral(value, length); return true;
        }
        return true;
    }

    bool Outside(char32_t value) {
        if (value >= 0x80) return false;
        const char c = static_cast<char>(value);
        // The parser goes down by recursion for every part of a dotted key
        // and every bracket: a file of them would take the whole stack (a
        // Windows thread has one megabyte). No set needs more than a few.
        if (c == '.' && ++dots_ > kMostDots) {
            beyond_ = "more than " + std::to_string(kMostDots) + " dots in one line outside strings";
            return false;
        }
        if ((c == '[' || c == '{') && ++depth_ > kMostDepth) {
            beyond_ = "brackets nested more than " + std::to_string(kMostDepth) + " deep";
            return false;
        }
        if ((c == ']' || c == '}') && depth_ > 0) --depth_;
        // A quote opens a string only where a key or a value can begin; within
        // a bare token (a mistyped number, say) the parser reads on past it.
        const bool opens = std::string_view("=[,{.\n").find(last_) != std::string_view::npos;
        if (c == '#') {
            state_ = State::kComment;
            Take(1);
        } else if ((c == '"' || c == '\'') && !opens) {
            Take(1);
        } else if (At("\"\"\"") || At("'''")) {
            state_ = c == '"' ? State::kLongBasic : State::kLongLiteral;
            Emit("\"");
            ++column_;
            Emit("\"");
            ++column_;
            Emit("\"");
            i_ += 3;
        } else if (c == '"' || c == '\'') {
            state_ = c == '"' ? State::kBasic : State::kLiteral;
            Emit("\"");
            ++i_;
        } else {
            Take(1);
        }
        if (c != ' ' && c != '\t' && c != '\r') last_ = state_ == State::kOutside ? c : '"';
        return true;
    }

    // A closing triple quote: up to two more quotes before it belong to the
    // string's text.
    std::size_t ClosingQuotes(char quote) const {
        std::size_t quotes = 3;
        while (quotes < 5 && i_ + quotes < in_.size() && in_[i_ + quotes] == quote) ++quotes;
        return quotes;
    }

    void InBasic(char32_t value, std::size_t length) {
        const char c = static_cast<char>(value);
        if (value >= 0x80) {
            Emit(Escape(value));
            i_ += length;
        } else if (c == '\\' && i_ + 1 < in_.size() && in_[i_ + 1] != '\n') {
            if (static_cast<unsigned char>(in_[i_ + 1]) < 0x80) {
                Take(2);  // an escape as it stands, the quote of \" included
            } else {
                // Not an escape TOML knows: it stays a mistake the parser names.
                Emit("\\?");
                const std::size_t next = Decode(in_, i_ + 1).second;
                i_ += 1 + (next == 0 ? 1 : next);
                ++column_;
            }
        } else if (state_ == State::kBasic && c == '"') {
            Take(1);
            state_ = State::kOutside;
        } else if (state_ == State::kLongBasic && At("\"\"\"")) {
            Take(ClosingQuotes('"'));
            state_ = State::kOutside;
        } else {
            Take(1);
        }
    }

    // A literal string's text, written as the same basic string's.
    void InLiteral(char32_t value, std::size_t length) {
        const char c = static_cast<char>(value);
        if (state_ == State::kLiteral && c == '\'') {
            Emit("\"");
            ++i_;
            state_ = State::kOutside;
        } else if (state_ == State::kLongLiteral && At("'''")) {
            const std::size_t quotes = ClosingQuotes('\'');
            for (std::size_t k = 0; k < quotes; ++k) {
                if (k > 0) ++column_;
                Emit(k + 3 < quotes ? "'" : "\"");
            }
            i_ += quotes;
            state_ = State::kOutside;
        } else if (value >= 0x80) {
            Emit(Escape(value));
            i_ += length;
        } else if (c == '\\' || c == '"') {
            Emit(c == '\\' ? "\\\\" : "\\\"");
            ++i_;
        } else {
            Take(1);
        }
    }

    std::string_view in_;
    std::size_t i_ = 0;
    AsciiToml out_;
    static constexpr int kMostDots = 32;
    static constexpr int kMostDepth = 32;
    State state_ = State::kOutside;
    int dots_ = 0;   // on this line, outside strings and comments
    int depth_ = 0;  // brackets open, outside strings and comments
    std::string beyond_;  // why the text goes beyond what is read
    char last_ = '\n';  // the last character outside strings that was not a space
    std::uint32_t line_ = 1, column_ = 0;
};

}  // namespace

std::uint32_t AsciiToml::OriginalColumn(std::uint32_t line, std::uint32_t column) const {
    if (line == 0 || line > columns.size() || column == 0) return column;
    const std::vector<std::uint32_t>& map = columns[line - 1];
    if (column <= map.size()) return map[column - 1];
    // Beyond the line's end: as far beyond the last character.
    const std::uint32_t end = map.empty() ? 0 : map.back();
    return end + column - static_cast<std::uint32_t>(map.size());
}

Result<AsciiToml> ToAsciiToml(std::string_view utf8) { return Rewriter(utf8).Run(); }

}  // namespace orvek::sets
