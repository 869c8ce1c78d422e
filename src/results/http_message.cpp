/*
 * Parses raw HTTP bytes without copying them. SplitMessage returns views into the given bytes, so
 * those bytes must outlive the result. HeaderValue and RequestBody read from that split, while
 * SignatureIn scans the request text directly.
 */
#include "results/http_message.h"

#include <algorithm>
#include <cctype>

#include "codec/codec.h"

namespace orvek {

std::string SignatureIn(std::string_view request) {
    // The three forms are tried in this order, and for each only its last occurrence is checked.
    // The 32 characters after it must all be lowercase hex digits; otherwise the next form is
    // tried.
    for (const std::string_view open : {std::string_view("<MD5>"), std::string_view("%3cMD5%3e"),
                                        std::string_view("%3CMD5%3E")}) {
        const std::size_t at = request.rfind(open);
        if (at == std::string_view::npos) continue;
        const std::string_view digits = request.substr(at + open.size(), 32);
        const bool hex = digits.size() == 32 && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
        if (hex) return std::string(digits);
    }
    return {};
}

std::string_view RequestBody(std::string_view request) { return SplitMessage(request).body; }

MessageParts SplitMessage(std::string_view bytes) {
    MessageParts message;
    const std::size_t end = bytes.find("\r\n\r\n");
    // With a blank line, head keeps the four CR LF bytes and body is the rest. Example: "GET /
    // HTTP/1.0\r\nHost: a\r\n\r\nxy" gives body "xy", first line "GET / HTTP/1.0" and header
    // ("Host", "a").
    message.head = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 4);
    message.body = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 4);
    std::string_view lines = bytes.substr(0, end);
    std::size_t lineEnd = lines.find("\r\n");
    message.firstLine = lines.substr(0, lineEnd);
    // Each later line is cut off in turn. Lines without a colon are skipped. The name is kept
    // exactly as written, and only the blanks before the value are removed.
    while (lineEnd != std::string_view::npos) {
        lines.remove_prefix(lineEnd + 2);
        lineEnd = lines.find("\r\n");
        const std::string_view line = lines.substr(0, lineEnd);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        message.headers.emplace_back(line.substr(0, colon), value);
    }
    return message;
}

std::optional<std::string_view> HeaderValue(const MessageParts& message, std::string_view name) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    for (const auto& [header, value] : message.headers) {
        // Names match only at equal length, byte by byte with ASCII case folded. The first
        // matching header wins.
        if (header.size() == name.size() &&
            std::equal(header.begin(), header.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); })) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace orvek
