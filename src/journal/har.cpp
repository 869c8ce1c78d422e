/*
 * Writes journal records as a HAR 1.2 log: the records are ordered oldest first and each becomes
 * one entry. SplitMessage splits a record's request and response into head, headers and body, and
 * the first lines are read for the method, target, status code, its words and the version. Every
 * text goes through ShownAsUtf8 and JsonText, and a header or body that is not exactly UTF-8 is
 * also given, or given only, in base64. Times come from the record's millisecond fields, where a
 * negative one was not measured.
 */
#include "journal/har.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "results/http_message.h"
#include "reports/report_text.h"

namespace orvek::journal {
namespace {

// Any bytes come out as valid JSON text, though not always the same bytes; ExactAsText decides
// where base64 must follow.
std::string Text(std::string_view bytes) { return JsonText(ShownAsUtf8(bytes, false)); }

// Whether JSON text carries these bytes exactly: UTF-8, and none of the two
// code points that are no characters (a reader may take them for U+FFFD).
bool ExactAsText(std::string_view bytes) {
    return IsValidUtf8(bytes) && bytes.find("\xEF\xBF\xBE") == std::string_view::npos &&
           bytes.find("\xEF\xBF\xBF") == std::string_view::npos;
}

// A header as the format has it; a name or value that is not exactly text
// is shown, and its bytes are given as well in base64 beside it.
std::string Headers(const MessageParts& message) {
    // More than "[" means an entry is already there, so every entry but the first gets a comma.
    std::string json = "[";
    for (const auto& [name, value] : message.headers) {
        json += (json.size() > 1 ? ", " : "") + std::string("{\"name\": ") + Text(name) + ", \"value\": " + Text(value);
        if (!ExactAsText(name)) json += ", \"_nameBase64\": \"" + Base64(name) + "\"";
        if (!ExactAsText(value)) json += ", \"_valueBase64\": \"" + Base64(value) + "\"";
        json += "}";
    }
    return json + "]";
}

// A body as the format carries text: itself when it is exactly text, else base64.
std::string Body(std::string_view body, const char* encodingField) {
    // The caller names the encoding field: "encoding" for the answer, "_encoding" for the request.
    if (ExactAsText(body)) return "\"text\": " + JsonText(std::string(body));
    return "\"text\": \"" + Base64(body) + "\", \"" + encodingField + "\": \"base64\"";
}

// Whole seconds through UtcCalendar, then the milliseconds: 1500 ms gives the calendar time of
// second 1 and ".500Z".
std::string Iso8601(std::int64_t ms) {
    const std::tm utc = UtcCalendar(static_cast<std::time_t>(ms / 1000));
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

std::string Entry(const Record& r) {
    const MessageParts request = SplitMessage(r.request), response = SplitMessage(r.response);
    const std::string_view line = request.firstLine;
    // The method runs to the first space, the target to the next: "POST /api/x HTTP/1.0" gives
    // "POST" and "/api/x"; a line with no space gives an empty target.
    const std::size_t space = line.find(' ');
    const std::string_view method = line.substr(0, space);
    std::string_view target = line.substr(space == std::string_view::npos ? line.size() : space + 1);
    target = target.substr(0, target.find(' '));
    const std::string url = "http://" + ToUtf8(r.host).bytes() + ":" + std::to_string(r.port) + std::string(target);
    // "HTTP/1.0 200 OK": the version, the status and its words.
    const std::string_view status = response.firstLine;
    // "HTTP/1.0 200 OK" gives first 8 and second 12, so code 200, words "OK" and version
    // "HTTP/1.0"; no answer gives code 0 and no version, and a status line with no words gives
    // none.
    const std::size_t first = status.find(' '), second = status.find(' ', first == std::string_view::npos ? 0 : first + 1);
    const int code = r.response.empty() || first == std::string_view::npos ? 0 : std::atoi(std::string(status.substr(first + 1, 3)).c_str());
    const std::string words = second == std::string_view::npos ? "" : std::string(status.substr(second + 1));
    const std::string version = r.response.empty() ? "" : std::string(status.substr(0, first));
    // A negative time is written as -1, HAR's mark for a time that does not apply.
    const auto ms = [](long long value) { return std::to_string(value < 0 ? -1 : value); };
    std::string json = "    {\"startedDateTime\": \"" + Iso8601(r.timeMs) + "\", \"time\": " + std::to_string(r.totalMs) + ",\n";
    json += "     \"request\": {\"method\": " + Text(method) + ", \"url\": " + JsonText(url) +
            ", \"httpVersion\": \"HTTP/1.0\", \"cookies\": [], \"headers\": " + Headers(request) +
            ", \"queryString\": [], \"postData\": {\"mimeType\": " + Text(HeaderValue(request, "Content-Type").value_or("")) + ", " +
            Body(request.body, "_encoding") + "}, \"headersSize\": " + std::to_string(request.head.size()) +
            ", \"bodySize\": " + std::to_string(request.body.size()) + "},\n";
    json += "     \"response\": {\"status\": " + std::to_string(code) + ", \"statusText\": " + Text(words) +
            ", \"httpVersion\": " + JsonText(version) + ", \"cookies\": [], \"headers\": " + Headers(response) +
            ", \"content\": {\"size\": " + std::to_string(response.body.size()) + ", \"mimeType\": " +
            Text(HeaderValue(response, "Content-Type").value_or("")) + ", " + Body(response.body, "encoding") +
            "}, \"redirectURL\": \"\", \"headersSize\": " + std::to_string(r.response.empty() ? -1 : static_cast<long long>(response.head.size())) +
            ", \"bodySize\": " + std::to_string(r.response.empty() ? -1 : static_cast<long long>(response.body.size())) + "},\n";
    // Only connect may be -1; a negative send, wait or receive is written as 0.
    json += "     \"cache\": {}, \"timings\": {\"connect\": " + ms(r.connectMs) + ", \"send\": " + ms(r.sendMs < 0 ? 0 : r.sendMs) +
            ", \"wait\": " + ms(r.firstByteMs < 0 ? 0 : r.firstByteMs) + ", \"receive\": " + ms(r.bodyMs < 0 ? 0 : r.bodyMs) +
            "},\n     \"comment\": " + Text(ToUtf8(r.outcome).bytes()) + "}";
    return json;
}

}  // namespace

// Pointers are sorted, not the records; the same time falls back on the id.
std::string HarOf(std::span<const Record> records) {
    std::string har = "{\"log\": {\"version\": \"1.2\", \"creator\": {\"name\": \"TestOrvek\", \"version\": \"" TESTORVEK_VERSION "\"},\n  \"entries\": [\n";
    // Oldest first, as they happened (and as a set lists them).
    std::vector<const Record*> inOrder;
    for (const Record& record : records) inOrder.push_back(&record);
    std::stable_sort(inOrder.begin(), inOrder.end(), [](const Record* a, const Record* b) {
        return a->timeMs != b->timeMs ? a->timeMs < b->timeMs : a->id < b->id;
    });
    for (std::size_t i = 0; i < inOrder.size(); ++i) har += (i ? ",\n" : "") + Entry(*inOrder[i]);
    return har + "\n  ]}}\n";
}

}  // namespace orvek::journal
