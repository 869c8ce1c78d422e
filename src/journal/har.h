// Journal records as HAR 1.2, the exchange format other HTTP tools import:
// the request and the answer with their exact bytes, a body that is not
// UTF-8 in base64 (the answer's as the format has it, encoding "base64";
// the request's with the custom field "_encoding", as the format allows).
#pragma once

#include <span>
#include <string>

#include "journal/journal.h"

namespace orvek::journal {

// Oldest first, whatever the order of `records`.
std::string HarOf(std::span<const Record> records);

}  // namespace orvek::journal
