/*
 * Simulates the platform in memory. Handle parses a request's payload as GBK tags and picks the
 * answer code in this order: a forced code, a missing signature, a failed signature, else the
 * operation. The operation goes to General, Scan or BagOperation by family under one mutex. State
 * is items (event history, delivered flag), bags (items, sealed, loaded), master orders (airline,
 * bags) and dispatches (open flag). MutationOf turns a seed into a planned change of one
 * operation's answers, which Touches selects and Change applies.
 */
#include "orvek-sim/sim_core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "codec/codec.h"
#include "request/catalogue.h"
#include "request/form_layers.h"
#include "request/protocol.h"
#include "results/progress_log.h"
#include "results/return_codes.h"

namespace orvek::sim {
namespace {

// Listed first by operation K when walk-in is on.
constexpr char kWalkIn[] = "\xcf\xd6\xbd\xf0";  // 现金

// Value returns this for absent tags, so an absent tag and an empty one look alike; Has tells them
// apart.
const std::string kNoValue;

// State is bounded, however long the simulator runs: the newest events of an
// item are kept, and a full store answers as a platform with a full
// database would (-9).
constexpr std::size_t kEventsPerItem = 100;
constexpr std::size_t kRecordsPerStore = 100000;

// Drops the oldest event at the front once 100 are held, so the history keeps the newest 100.
void AddEvent(std::vector<std::string>& events, std::string event) {
    if (events.size() >= kEventsPerItem) events.erase(events.begin());
    events.push_back(std::move(event));
}

const std::string& Value(const std::map<std::string, std::string>& tags, const char* name) {
    const auto found = tags.find(name);
    return found == tags.end() ? kNoValue : found->second;
}

bool Has(const std::map<std::string, std::string>& tags, const char* name) { return tags.count(name) != 0; }

// Accepts only text that parses whole as a number in (0, 100000]. "0", "-1", "2kg" and NaN fail,
// because !(value > 0) is true for NaN; "2.5" gives 2.5.
std::optional<double> Weight(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || !(value > 0) || value > 100000) return std::nullopt;
    return value;
}

// Lines are separated by CRLF, with none after the last.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

}  // namespace

// After the shape check, two-digit fields at offsets 5, 8, 11, 14 and 17 are read as month, day,
// hour, minute and second. Day 31 passes for every month, and the year is not checked.
bool IsPlatformDate(std::string_view text) {
    if (!HasPlatformDateShape(text)) return false;
    const auto number = [&](std::size_t from, std::size_t count) {
        return std::atoi(std::string(text.substr(from, count)).c_str());
    };
    const int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
              second = number(17, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
}

// The sample items start with empty histories, so queries and scans can use them at once; dispatch
// "11" starts open.
Platform::Platform(SimOptions options) : options_(std::move(options)) {
    // The item numbers and the dispatch the samples use.
    for (const char* number : {"TS1234567890CN", "EM66232332CN", "EM0123456789CN", "EM66232332"}) items_[number];
    dispatches_["11"] = true;
}

// An empty PID list accepts any non-empty PID; otherwise the PID must be listed.
std::int32_t Platform::Terminal(const std::map<std::string, std::string>& tags) const {
    const std::string& pid = Value(tags, "PID");
    if (pid.empty()) return code::kBadPid;
    if (!options_.pids.empty() && std::find(options_.pids.begin(), options_.pids.end(), pid) == options_.pids.end()) {
        return code::kNoUser;
    }
    return 0;
}

// An absent DATE is fine, a present but empty one gives kBadDate, and a malformed one gives
// kDateFormat.
std::int32_t Platform::CheckOptionalDate(const std::map<std::string, std::string>& tags) {
    if (!Has(tags, "DATE")) return 0;
    const std::string& date = Value(tags, "DATE");
    if (date.empty()) return code::kBadDate;
    return IsPlatformDate(date) ? 0 : code::kDateFormat;
}

// Checks run in order: known operation, terminal, then for everything but K a valid DATE, a CID
// tag and a known customer. The per-operation checks follow.
std::int32_t Platform::General(const std::map<std::string, std::string>& tags, char op, std::string& data) {
    // I and J are placeholders in the operation list: no such operation.
    if (std::string("0123456789ABCDEFGHK").find(op) == std::string::npos) return code::kBadOperation;
    if (const std::int32_t terminal = Terminal(tags)) return terminal;
    if (op != 'K') {
        if (!Has(tags, "DATE") || Value(tags, "DATE").empty()) return code::kBadDate;
        if (!IsPlatformDate(Value(tags, "DATE"))) return code::kDateFormat;
        if (!Has(tags, "CID")) return code::general::kBadCid;
        const std::string& cid = Value(tags, "CID");
        // With walk-in on, any CID passes, listed or not, and even an empty one.
        const bool known = std::find(options_.cids.begin(), options_.cids.end(), cid) != options_.cids.end();
        if (!known && !options_.walkIn) return code::general::kNoCustomer;
    }
    const std::string& number = Value(tags, "NUM");
    switch (op) {
        case 'A': {
            if (number.empty()) return code::general::kBadNum;
            const auto item = items_.find(number);
            if (item == items_.end()) return code::general::kNoItem;
            data = Join(item->second.events);
            return code::kSuccess;
        }
        case 'B': return Quote(tags, data);
        case 'C':
        case 'D': return Dispatch(tags, op, data);
        case 'E': data = "\xc9\xcf\xba\xa3\r\n\xcb\xd5\xd6\xdd\r\n\xb1\xb1\xbe\xa9"; return code::kSuccess;  // 上海 苏州 北京
        case 'F': data = "<BALANCE>1000.00</BALANCE>"; return code::kSuccess;
        case 'G': data = "<USER>" + Value(tags, "PID") + "</USER>"; return code::kSuccess;
        case 'H': {
            if (number.empty()) return code::general::kBadNum;
            const auto item = items_.find(number);
            if (item == items_.end()) return code::general::kNoItem;
            data = "<NUM>" + number + "</NUM>\r\n<EVENTS>" + std::to_string(item->second.events.size()) + "</EVENTS>";
            return code::kSuccess;
        }
        case 'K': {
            // K lists the known CIDs, with the walk-in account prepended when enabled.
            std::vector<std::string> customers(options_.cids);
            if (options_.walkIn) customers.insert(customers.begin(), kWalkIn);
            data = Join(customers);
            return code::kSuccess;
        }
        // Only the digits 0 to 9 reach here, since every other accepted letter has its own case.
        default: return RecordEvent(tags, op);  // the events 0 to 9
    }
}

// B: the price of a parcel by weight, kind and destination.
std::int32_t Platform::Quote(const std::map<std::string, std::string>& tags, std::string& data) const {
    // Price = 50 + 30 × weight; weight 2.5 gives <PRICE>125.00</PRICE>. Kind and destination must
    // equal fixed GBK strings byte for byte.
    const auto weight = Weight(Value(tags, "WEIGHT"));
    if (!weight) return code::general::kBadData;
    const std::string& kind = Value(tags, "EMSKIND");
    if (kind != "RIR\xb9\xfa\xbc\xca" && kind != "EMS") return code::general::kNoPrice;  // RIR国际
    const std::string& destination = Value(tags, "DES");
    if (destination != "\xc3\xc0\xb9\xfa" && destination != "\xc9\xcf\xba\xa3" &&  // 美国, 上海
        destination != "\xb1\xb1\xbe\xa9") {                                       // 北京
        return code::general::kDestinationNotServed;
    }
    char price[64];
    std::snprintf(price, sizeof price, "<PRICE>%.2f</PRICE>", 50.0 + 30.0 * *weight);
    data = price;
    return code::kSuccess;
}

// C lists the dispatches still open, D closes one.
std::int32_t Platform::Dispatch(const std::map<std::string, std::string>& tags, char op, std::string& data) {
    // Open dispatches are listed in map key order. D closes a dispatch once; a second close gives
    // kDispatchNotOpen.
    if (op == 'C') {
        std::vector<std::string> open;
        for (const auto& [ddn, dispatching] : dispatches_) {
            if (dispatching) open.push_back("<DDN>" + ddn + "</DDN>");
        }
        if (open.empty()) return code::general::kNoOpenDispatch;
        data = Join(open);
        return code::kSuccess;
    }
    const std::string& ddn = Value(tags, "DDN");
    if (ddn.empty()) return code::general::kBadDdn;
    const auto dispatch = dispatches_.find(ddn);
    if (dispatch == dispatches_.end()) return code::general::kNoDispatch;
    if (!dispatch->second) return code::general::kDispatchNotOpen;
    dispatch->second = false;
    return code::kSuccess;
}

// 0 to 9: an event in an item's history; 3 (delivered) needs a signature.
std::int32_t Platform::RecordEvent(const std::map<std::string, std::string>& tags, char op) {
    // The first event for an unknown number creates the item, unless 100000 items exist
    // (kDatabase). The event is DATE plus the catalogue's name for the digit. Delivery is not
    // checked here, so events are still recorded after op 3.
    const std::string& number = Value(tags, "NUM");
    if (number.empty()) return code::general::kBadNum;
    if (op == '3' && Value(tags, "SIGN").empty()) return code::general::kNoSign;
    if (items_.count(number) == 0 && items_.size() >= kRecordsPerStore) return code::kDatabase;
    Item& item = items_[number];
    AddEvent(item.events, Value(tags, "DATE") + " " + OperationCatalogue(ActionKind::kGeneral)[op - '0']);
    if (op == '3') item.delivered = true;
    return code::kSuccess;
}

// Scans never create items. Kinds 5 and 6 report a bad weight as kBadNum.
std::int32_t Platform::Scan(const std::map<std::string, std::string>& tags, char kind, std::string& data) {
    (void)data;
    if (kind < '0' || kind > '6') return code::kBadOperation;
    if (const std::int32_t terminal = Terminal(tags)) return terminal;
    if (const std::int32_t date = CheckOptionalDate(tags)) return date;
    const std::string& number = Value(tags, "NUM");
    if (number.empty()) return code::scan::kBadNum;
    if (kind <= '4' && Value(tags, "TRACKINFO").empty()) return code::scan::kBadTrackInfo;
    if (kind == '1' && Value(tags, "NEXTSTATION").empty()) return code::scan::kBadNextStation;
    if ((kind == '2' || kind == '3') && Value(tags, "EXTRA").empty()) return code::scan::kBadExtra;
    if ((kind == '5' || kind == '6') && !Weight(Value(tags, "WEIGHT"))) return code::scan::kBadNum;

    // A number naming a bag is checked first: sealed gives success without recording anything,
    // unsealed gives kNoRecord.
    if (const auto bag = bags_.find(number); bag != bags_.end()) {
        return bag->second.sealed ? code::kSuccess : code::scan::kNoRecord;
    }
    const auto item = items_.find(number);
    if (item == items_.end()) return code::scan::kNoRecord;
    if (item->second.delivered) return code::scan::kDelivered;
    AddEvent(item->second.events, Value(tags, "TRACKPLACE") + " " + Value(tags, "TRACKINFO"));
    if (kind == '3') item->second.delivered = true;
    return code::kSuccess;
}

std::int32_t Platform::BagOperation(const std::map<std::string, std::string>& tags, char kind, std::string& data) {
    // 3, 4, 7, 8 and 9 are reserved.
    if (std::string("01256ABC").find(kind) == std::string::npos) return code::kBadOperation;
    if (const std::int32_t terminal = Terminal(tags)) return terminal;
    if (const std::int32_t date = CheckOptionalDate(tags)) return date;
    const std::string& xno = Value(tags, "XNO");
    const std::string& number = Value(tags, "NUM");
    const std::string& awb = Value(tags, "AWB");
    switch (kind) {
        case '0':
            if (xno.empty()) return code::bag::kBadXno;
            // Creating a bag that exists gives kDuplicate, and a full store gives kDatabase.
            if (bags_.count(xno) != 0) return code::bag::kDuplicate;
            if (bags_.size() >= kRecordsPerStore) return code::kDatabase;
            bags_[xno];
            return code::kSuccess;
        case '1': return AddToBag(tags, xno, number);
        case '2': return SealBag(xno);
        case '5':
            if (awb.empty()) return code::bag::kBadAwb;
            if (masters_.count(awb) != 0) return code::bag::kDuplicate;
            if (masters_.size() >= kRecordsPerStore) return code::kDatabase;
            // The airline may be empty; the master starts with no bags.
            masters_[awb].airline = Value(tags, "AIRLINE");
            return code::kSuccess;
        case '6': return LoadBag(awb, xno);
        case 'A': {
            if (xno.empty()) return code::bag::kBadXno;
            const auto bag = bags_.find(xno);
            if (bag == bags_.end()) return code::bag::kNoRecord;
            std::vector<std::string> lines = {"<XNO>" + xno + "</XNO>",
                                              std::string("<SEALED>") + (bag->second.sealed ? "1" : "0") + "</SEALED>",
                                              std::string("<LOADED>") + (bag->second.loaded ? "1" : "0") + "</LOADED>"};
            for (const auto& item : bag->second.items) lines.push_back("<NUM>" + item + "</NUM>");
            data = Join(lines);
            return code::kSuccess;
        }
        case 'B': {
            if (awb.empty()) return code::bag::kBadAwb;
            const auto master = masters_.find(awb);
            if (master == masters_.end()) return code::bag::kNoRecord;
            std::vector<std::string> lines = {"<AWB>" + awb + "</AWB>", "<AIRLINE>" + master->second.airline + "</AIRLINE>"};
            for (const auto& bag : master->second.bags) lines.push_back("<XNO>" + bag + "</XNO>");
            data = Join(lines);
            return code::kSuccess;
        }
        default: {  // 'C': query an item
            if (number.empty()) return code::bag::kBadNum;
            const auto item = items_.find(number);
            if (item == items_.end()) return code::bag::kNoItem;
            data = "<NUM>" + number + "</NUM>\r\n<EVENTS>" + std::to_string(item->second.events.size()) + "</EVENTS>";
            return code::kSuccess;
        }
    }
}

// The item must already exist; NUMTYPE "1" changes the unknown-item code to kNoPieces. Duplicates
// are checked only within this bag, so one item may sit in several bags.
std::int32_t Platform::AddToBag(const std::map<std::string, std::string>& tags, const std::string& xno,
                                const std::string& number) {
    if (xno.empty()) return code::bag::kBadXno;
    if (number.empty()) return code::bag::kBadNum;
    const auto bag = bags_.find(xno);
    if (bag == bags_.end()) return code::bag::kNoRecord;
    if (bag->second.sealed) return code::bag::kSealAlreadySealed;
    if (items_.count(number) == 0) {
        return Value(tags, "NUMTYPE") == "1" ? code::bag::kNoPieces : code::bag::kNoItem;
    }
    auto& contents = bag->second.items;
    if (std::find(contents.begin(), contents.end(), number) != contents.end()) return code::bag::kDuplicate;
    if (contents.size() >= kRecordsPerStore) return code::kDatabase;
    contents.push_back(number);
    return code::kSuccess;
}

// A bag must exist, hold at least one item and be unsealed; sealing it then stops further AddToBag
// calls.
std::int32_t Platform::SealBag(const std::string& xno) {
    if (xno.empty()) return code::bag::kBadXno;
    const auto bag = bags_.find(xno);
    if (bag == bags_.end()) return code::bag::kSealNoBag;
    if (bag->second.items.empty()) return code::bag::kSealEmpty;
    if (bag->second.sealed) return code::bag::kSealAlreadySealed;
    bag->second.sealed = true;
    return code::kSuccess;
}

// A sealed bag onto a master order, once.
std::int32_t Platform::LoadBag(const std::string& awb, const std::string& xno) {
    // A bag is loaded only once it is sealed, so it can never appear on a second master order.
    if (awb.empty()) return code::bag::kBadAwb;
    if (xno.empty()) return code::bag::kBadXno;
    const auto master = masters_.find(awb);
    if (master == masters_.end()) return code::bag::kNoRecord;
    const auto bag = bags_.find(xno);
    if (bag == bags_.end()) return code::bag::kLoadNoBag;
    if (!bag->second.sealed) return code::bag::kLoadNotSealed;
    if (bag->second.loaded) return code::bag::kLoadAlreadyLoaded;
    bag->second.loaded = true;
    master->second.bags.push_back(xno);
    return code::kSuccess;
}

// Terminal and operation are filled before any check, so rejected answers are labelled too. A
// forced code wins even over a missing signature. Signatures are checked outside the mutex; only
// the operation runs locked. The body is the code, followed by CRLF and data only on success with
// data.
Answer Platform::Handle(const DecodedRequest& request) {
    Answer answer;
    const std::string_view payload = request.Payload();
    const auto tags = ParseElements(PayloadAsGbk(payload).view());
    answer.terminal = Value(tags, "PID");
    const char* selector = request.family == ActionKind::kGeneral ? "OP" : "KIND";
    answer.operation = std::string(selector) + "=" + Value(tags, selector);

    std::string data;
    const auto signature = request.Signature();
    if (options_.forceCode) {
        answer.code = *options_.forceCode;
    } else if (!signature) {
        answer.code = code::kNoSignature;
    } else if (options_.verify && !request.Verifies(options_.key)) {
        answer.code = code::kBadSignature;
        answer.receivedSignature = std::string(*signature);
        // The expected signature is the MD5 hex of the payload followed by the key; 33 bytes hold
        // 32 hex digits and the NUL.
        const std::string signedBytes = std::string(payload) + options_.key;
        char expected[33];
        Md5HexDigest(signedBytes.data(), static_cast<std::uint32_t>(signedBytes.size()), expected);
        answer.expectedSignature = expected;
    } else {
        const std::string& selected = Value(tags, selector);
        // A selector that is not exactly one character becomes '\0', which every family rejects as
        // kBadOperation, e.g. "OP=AB".
        const char code = selected.size() == 1 ? selected[0] : '\0';
        std::lock_guard<std::mutex> lock(mutex_);
        switch (request.family) {
            case ActionKind::kGeneral: answer.code = General(tags, code, data); break;
            case ActionKind::kScan: answer.code = Scan(tags, code, data); break;
            default: answer.code = BagOperation(tags, code, data); break;
        }
    }
    answer.body = std::to_string(answer.code);
    if (IsSuccessCode(answer.code) && !data.empty()) answer.body += "\r\n" + data;
    return answer;
}

// kind = seed % 6 and pick = seed / 6; seed 7 gives kind value 1 and pick 1. The two line kinds
// choose general op E, F or G, which answer with data lines. Other kinds choose from the first
// characters of every catalogue entry of every family.
Mutation MutationOf(std::uint32_t seed) {
    Mutation mutation;
    mutation.kind = static_cast<Mutation::Kind>(seed % 6);
    const std::uint32_t pick = seed / 6;
    const char* const kKinds[] = {"code changed", "line 2 changed", "last line taken away", "header X-Orvek-Node added",
                                  "answered 1.5 s late", "no answer (the connection closed)"};
    if (mutation.kind == Mutation::Kind::kChangedLine || mutation.kind == Mutation::Kind::kMissingLine) {
        mutation.family = ActionKind::kGeneral;
        mutation.op = "EFG"[pick % 3];
    } else {
        std::vector<std::pair<ActionKind, char>> all;
        for (const ActionKind family : kFamilies) {
            for (const char* entry : OperationCatalogue(family)) all.emplace_back(family, entry[0]);
        }
        std::tie(mutation.family, mutation.op) = all[pick % all.size()];
    }
    mutation.description = std::string(FamilyName(mutation.family)) + " op " + mutation.op + ": " +
                           kKinds[static_cast<int>(mutation.kind)];
    return mutation;
}

// True only for the same family when the answer's label equals the selector and op, e.g. "OP=F".
bool Mutation::Touches(ActionKind requestFamily, const Answer& answer) const {
    const char* selector = requestFamily == ActionKind::kGeneral ? "OP=" : "KIND=";
    return requestFamily == family && answer.operation == std::string(selector) + op;
}

void Mutation::Change(Answer& answer) const {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = answer.body.find("\r\n", start);
        lines.push_back(answer.body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    switch (kind) {
        case Kind::kCode:
            answer.code = answer.code == code::kSuccess ? -3 : code::kSuccess;
            lines = {std::to_string(answer.code)};
            break;
        case Kind::kChangedLine:
            if (lines.size() < 2) lines.resize(2);
            lines[1] = "\xd2\xd1\xb1\xe4\xb8\xfc";  // 已变更 (changed)
            break;
        case Kind::kMissingLine:
            if (lines.size() > 1) lines.pop_back();
            break;
        default:
            return;
    }
    answer.body.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) answer.body += (i == 0 ? "" : "\r\n") + lines[i];
}

}  // namespace orvek::sim
