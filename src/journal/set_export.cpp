#include "journal/set_export.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <variant>

#include "codec/codec.h"
#include "request/catalogue.h"
#include "request/form_layers.h"
#include "request/request_reader.h"
#include "reports/report_text.h"
#include "results/return_codes.h"

namespace orvek::journal {
namespace {

// Every <TAG>value</TAG> whose value `keep` accepts becomes <TAG>{{place}}</TAG>.
template <typename Keep>
void MakePlaces(std::string& payload, std::string_view tag, std::string_view place, Keep keep) {
    const std::string open = std::string("<").append(tag).append(">");
    const std::string close = std::string("</").append(tag).append(">");
    const std::string filled = std::string("{{").append(place).append("}}");
    for (std::size_t at = payload.find(open); at != std::string::npos; at = payload.find(open, at + 1)) {
        const std::size_t from = at + open.size();
        const std::size_t to = payload.find(close, from);
        if (to == std::string::npos) break;
        if (!keep(std::string_view(payload).substr(from, to - from))) continue;
        payload.replace(from, to - from, filled);
    }
}

// "{{" as a set's payload writes it as text, so that a run sends it as it went.
std::string QuotedPlaces(std::string_view text) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t open = text.find("{{", at);
        out.append(text.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
        if (open == std::string_view::npos) return out;
        out += "{{\"{{\"}}";
        at = open + 2;
    }
}

// The payload as a set writes it (UTF-8, places for the request's own values).
std::string PayloadOf(const Record& record) {
    std::string payload = QuotedPlaces(ToUtf8(record.payload).view());
    const std::string pid = ToUtf8(record.pid).bytes(), cid = ToUtf8(record.cid).bytes();
    if (!pid.empty()) MakePlaces(payload, "PID", "PID", [&](std::string_view value) { return value == pid; });
    if (!cid.empty()) MakePlaces(payload, "CID", "CID", [&](std::string_view value) { return value == cid; });
    MakePlaces(payload, "DATE", "DATE", HasPlatformDateShape);
    return payload;
}


// Whether the payload went as UTF-8, as the request's own bytes tell it to
// the one reader of requests.
bool SentAsUtf8(const Record& record) {
    const auto read = ReadRequestForm(record.request);
    return read && SendsUtf8(read->form.useUtf8);
}

// A set names only what run can send: a value the journal kept from a
// damaged form is sent as the first of its kind.
std::string SetApiName(ApiType apiType) { return ApiName(IsKnown(apiType) ? apiType : ApiType::kNameValue); }

std::string SetFamilyName(ActionKind family) { return FamilyName(IsKnown(family) ? family : ActionKind::kGeneral); }

std::string Name(const Record& record) {
    if (!record.requestName.empty()) return record.requestName.bytes();
    return ToUtf8(record.operation).bytes();
}

}  // namespace

std::string SetOf(std::vector<Record> records) {
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.id < b.id;
    });
    std::ostringstream out;
    out << "# " << records.size() << " exchanges from TestOrvek's journal; run with: testorvek-cli run FILE\n"
        << "# The signing key is not kept in a journal: give it with --key, TESTORVEK_KEY or the settings file.\n";
    if (records.empty()) return out.str();
    const Record& first = records.front();
    out << "[defaults]\nhost = " << TomlText(ToUtf8(first.host).bytes()) << "\nport = " << first.port
        << "\napi = " << TomlText(SetApiName(first.apiType)) << "\nutf8 = " << (SentAsUtf8(first) ? "true" : "false")
        << "\n";
    // Names as a run's report lists them: the same operation again gets a
    // number of its own.
    std::map<std::string, int> named;
    for (const Record& record : records) {
        const std::string name = Name(record);
        const int seen = ++named[name];
        out << "\n# " << ShownAsUtf8(ToUtf8(record.outcome).bytes(), true, false) << "\n[[request]]\nname = "
            << TomlText(seen == 1 ? name : name + " #" + std::to_string(seen)) << "\nfamily = "
            << TomlText(SetFamilyName(record.family)) << "\n";
        // What differs from [defaults] is said by the request itself.
        if (record.host != first.host) out << "host = " << TomlText(ToUtf8(record.host).bytes()) << "\n";
        if (record.port != first.port) out << "port = " << record.port << "\n";
        if (SetApiName(record.apiType) != SetApiName(first.apiType)) out << "api = " << TomlText(SetApiName(record.apiType)) << "\n";
        if (SentAsUtf8(record) != SentAsUtf8(first)) out << "utf8 = " << (SentAsUtf8(record) ? "true" : "false") << "\n";
        out << "pid = " << TomlText(ToUtf8(record.pid).bytes()) << "\ncid = " << TomlText(ToUtf8(record.cid).bytes())
            << "\npayload = " << TomlText(PayloadOf(record)) << "\n";
        if (record.code == code::kBadSignature) {
            // The key is the run's, not the journal's: with the right one the
            // platform takes what it refused then.
            out << "# refused for its signature when it was kept (" << *record.code
                << "): the key was wrong; with the right key it succeeds\nexpect = \"success\"\n";
        } else if (record.code) {
            out << "expect = " << *record.code << "\n";
        } else {
            out << "expect = \"success\"  # no result code was recorded\n";
        }
    }
    return out.str();
}

}  // namespace orvek::journal
