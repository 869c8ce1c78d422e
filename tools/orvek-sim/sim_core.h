// orvek-sim's platform: decoding of terminal requests and the rules the
// platform's return codes state, over in-memory state.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "request/protocol.h"
#include "request/request_reader.h"

namespace orvek::sim {

inline constexpr std::size_t kMaxBody = kMaxRequestBody;

struct SimOptions {
    std::string key = kDefaultKey;
    std::vector<std::string> pids;  // known terminals; empty: any non-empty PID
    std::vector<std::string> cids;  // known customer accounts (code page 936)
    bool walkIn = true;             // the walk-in account "现金" exists
    bool verify = true;             // check the MD5 signature
    std::optional<std::int32_t> forceCode;
};

// A request as the core's reader reads it.
using orvek::ApiType;
using DecodedRequest = SignedRequest;

struct Answer {
    std::int32_t code = 0;
    std::string body;       // code page 936: the code, then for queries CR LF and data
    std::string operation;  // for the log, e.g. "OP=3"
    std::string terminal;   // the request's PID
    // For a wrong signature (-7): what came and what the key gives, so the
    // tester can find the mismatch.
    std::string receivedSignature, expectedSignature;
};

class Platform {
public:
    explicit Platform(SimOptions options);
    Answer Handle(const DecodedRequest& request);
    const SimOptions& options() const { return options_; }

private:
    struct Item {
        std::vector<std::string> events;
        bool delivered = false;
    };
    struct Bag {
        std::vector<std::string> items;
        bool sealed = false;
        bool loaded = false;
    };
    struct MasterOrder {
        std::string airline;
        std::vector<std::string> bags;
    };

    std::int32_t General(const std::map<std::string, std::string>& tags, char op, std::string& data);
    std::int32_t Scan(const std::map<std::string, std::string>& tags, char kind, std::string& data);
    std::int32_t BagOperation(const std::map<std::string, std::string>& tags, char kind, std::string& data);
    std::int32_t Quote(const std::map<std::string, std::string>& tags, std::string& data) const;
    std::int32_t Dispatch(const std::map<std::string, std::string>& tags, char op, std::string& data);
    std::int32_t RecordEvent(const std::map<std::string, std::string>& tags, char op);
    std::int32_t AddToBag(const std::map<std::string, std::string>& tags, const std::string& xno,
                          const std::string& number);
    std::int32_t SealBag(const std::string& xno);
    std::int32_t LoadBag(const std::string& awb, const std::string& xno);
    std::int32_t Terminal(const std::map<std::string, std::string>& tags) const;
    static std::int32_t CheckOptionalDate(const std::map<std::string, std::string>& tags);

    SimOptions options_;
    std::mutex mutex_;
    std::map<std::string, Item> items_;
    std::map<std::string, Bag> bags_;
    std::map<std::string, MasterOrder> masters_;
    std::map<std::string, bool> dispatches_;  // DDN -> still being dispatched
};

// A change of the answers on purpose (orvek-sim --mutate SEED), so that a
// comparison can be tested against changes known beforehand: one kind of
// change to every answer to one operation.
struct Mutation {
    enum class Kind { kCode, kChangedLine, kMissingLine, kExtraHeader, kLate, kNoAnswer };
    Kind kind = Kind::kCode;
    ActionKind family = ActionKind::kGeneral;
    char op = '0';            // the operation's code, as its OP or KIND element holds it
    std::string description;  // UTF-8, e.g. "general op E: line 2 changed"

    bool Touches(ActionKind requestFamily, const Answer& answer) const;
    // The body a changed code or line gives (kCode, kChangedLine, kMissingLine).
    void Change(Answer& answer) const;
    // What the header kind adds, and how late the late kind answers.
    static constexpr char kHeader[] = "X-Orvek-Node";
    static constexpr int kLateMs = 1500;
};
// The same change for the same seed, whatever the machine: its kind by
// SEED % 6, its operation from the families' lists by SEED / 6 (a line is
// changed or taken away from the answers of general E, F or G, which
// always carry data).
Mutation MutationOf(std::uint32_t seed);

// "YYYY.MM.DD hh:mm:ss" with a real date and time.
bool IsPlatformDate(std::string_view text);

}  // namespace orvek::sim
