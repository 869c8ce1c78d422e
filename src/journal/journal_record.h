// The journal's words and times for the records it keeps; the records
// themselves are made by the run service (KeptOf).
#pragma once

#include <cstdint>

#include "journal/journal.h"
#include "run/exchange_outcome.h"
#include "run/kept_of.h"

namespace orvek::journal {

using orvek::LocalTimeText;

// Now, in the journal's time.
inline std::int64_t NowMs() { return WallClockMs(); }

// "success", "failure", "no answer".
const char* ResultName(ExchangeResult result);

}  // namespace orvek::journal
