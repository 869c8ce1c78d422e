// An exchange in the history's words: what it came to, and its line in the
// list. Taking its bytes apart, sending them again with curl and saving them
// have files of their own (http_message.h, curl_command.h, exchange_files.h).
#pragma once

#include <cstdint>
#include <string>

#include "results/kept_exchange.h"
#include "transport/exchange.h"
#include "request/protocol.h"

namespace orvek {

// What an exchange came to, from its final stage: "1 成功", "-7 MD5签名校验
// 失败，…", the status line of a refused answer, or the failed stage's text.
std::string OutcomeOf(const StageEvent& final, ActionKind family);

// One line of the history list, code page 936:
// "HH:MM:SS  12 ms  outcome  通用 A-查询…  Std  host:port", the date before
// the time ("MM-DD HH:MM") when it was not `todayMs`'s day.
std::string HistoryLine(const KeptExchange& entry, std::int64_t todayMs);

}  // namespace orvek
