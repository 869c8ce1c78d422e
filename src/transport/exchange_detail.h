// The worker's reading of a response, apart from the connection it comes
// over, so that it can be driven from any socket (a fuzzer feeds it from a
// socket pair).
#pragma once

#include "transport/exchange.h"
#include "transport/socket_io.h"

namespace orvek {

// Reads the status line, the header lines and the body from `socket` into
// the record, reporting PROGRESS_BAD_STATUS or PROGRESS_RECEIVING_BODY on
// the way. Returns the number of body bytes stored, or -1 after a status
// line without "200".
int ReceiveResponse(ExchangeRecord& record, net::Socket& socket);

}  // namespace orvek
