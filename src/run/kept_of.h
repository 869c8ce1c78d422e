// The one record of an exchange, made where the run service's outcome meets
// the form it was sent from; the journal keeps it, the window's history
// shows it, exports and comparisons read it.
#pragma once

#include <string>

#include "request/form.h"
#include "results/kept_exchange.h"
#include "run/exchange_outcome.h"

namespace orvek {

// `operation`: code page 936, the operation list's entry or a set request's
// name. When it began and its message log are the outcome's, as the run
// service kept them. The key is in neither: the request carries only the
// signature made with it.
KeptExchange KeptOf(const FormState& form, GbkText operation, const ExchangeOutcome& outcome);

}  // namespace orvek
