// One exchange as it is kept, whoever keeps or shows it: the journal, the
// window's history, an export. Made in one place from the form and the run
// service's outcome (journal::RecordOf); everything after the verdict reads
// this record and never rebuilds it from its own reading of the exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/text_kinds.h"
#include "request/protocol.h"

namespace orvek {

// How an exchange ended, as a tester filters for it.
enum class ExchangeResult { kSuccess, kFailure, kNoAnswer };

struct KeptExchange {
    std::int64_t id = 0;           // given by the journal
    std::int64_t timeMs = 0;       // when it began, milliseconds since 1970 (UTC)
    GbkText host;                  // as the form held it
    std::uint32_t port = 0;
    ActionKind family = ActionKind::kGeneral;
    GbkText operation;             // the operation list's entry, or a set request's name
    ApiType apiType = ApiType::kNameValue;
    GbkText pid, cid;
    std::optional<int> code;       // the result code, when one came
    ExchangeResult result = ExchangeResult::kNoAnswer;
    GbkText outcome;               // the code and its meaning, or how it failed
    long long connectMs = -1, sendMs = -1, firstByteMs = -1, bodyMs = -1, totalMs = 0;  // -1: not reached
    GbkText payload;               // the payload as the form held it (searched)
    std::string request;           // every byte sent, as it went
    std::string response;          // every byte received, as it came
    GbkText log;                   // the message log
    Utf8Text setName, requestName;  // empty unless it came from a request set
};

// A kept time in the local time zone, by strftime's `format`.
std::string LocalTimeText(std::int64_t ms, const char* format);

}  // namespace orvek
