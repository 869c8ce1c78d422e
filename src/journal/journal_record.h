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

using orvek::LocalTimeText;

// Now, in the journal's time.
std::int64_t NowMs();

// "success", "failure", "no answer".
const char* ResultName(Result result);

}  // namespace orvek::journal
