// An exchange record aimed at a test server, with its request bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/exchange.h"

namespace orvek::testing {

inline void Aim(ExchangeRecord& record, std::uint32_t port, std::string header, std::string body = {},
                const std::string& host = "127.0.0.1") {
    record.Aim(host, port, std::move(header), std::move(body));
}

inline std::unique_ptr<ExchangeRecord> LoopbackRecord(std::uint32_t port, std::string header, std::string body = {}) {
    auto record = std::make_unique<ExchangeRecord>();
    Aim(*record, port, std::move(header), std::move(body));
    return record;
}

}  // namespace orvek::testing
