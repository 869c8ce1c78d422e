// An exchange as the journal keeps it, made in one place from what every
// road has when an exchange ends: the form it was made from, its name in the
// operation list (or a set's request), and its outcome.
#pragma once

#include <cstdint>
#include <string>

#include "exchange_history.h"
#include "exchange_outcome.h"
#include "form.h"
#include "journal.h"

namespace orvek::journal {

// `operation`: code page 936. When it began and its message log are the
// outcome's, as the run service kept them.
Record RecordOf(const FormState& form, std::string operation, const ExchangeOutcome& outcome);

// The record as the history shows and saves an exchange; its time as
// LocalTimeText writes it, the date before it when not `todayMs`'s day.
ExchangeEntry EntryOf(const Record& record, std::int64_t todayMs);

// A journal time in the local time zone, by strftime's `format`.
std::string LocalTimeText(std::int64_t ms, const char* format);

// Now, in the journal's time.
std::int64_t NowMs();

// "success", "failure", "no answer".
const char* ResultName(Result result);

}  // namespace orvek::journal
