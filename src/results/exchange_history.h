// What a tester does with an exchange kept: a line for the list, a curl
// command that sends the same bytes, files that keep it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include "results/kept_exchange.h"
#include "transport/exchange.h"

namespace orvek {

// What an exchange came to, from its final stage: "1 成功", "-7 MD5签名校验
// 失败，…", the status line of a refused answer, or the failed stage's text.
std::string OutcomeOf(const StageEvent& final, int family);

// The MD5 signature an exchange's request carried (in its payload's <MD5>
// element, plainly or percent-encoded); empty when it carries none.
std::string SignatureIn(std::string_view request);

// One line of the history list, code page 936:
// "HH:MM:SS  12 ms  outcome  通用 A-查询…  Std  host:port", the date before
// the time ("MM-DD HH:MM") when it was not `todayMs`'s day.
std::string HistoryLine(const KeptExchange& entry, std::int64_t todayMs);

// curl's arguments that send the same request: HTTP/1.0, the same request
// line and header lines, the body from `bodyFile` ("-": standard input).
std::vector<std::string> CurlArguments(const KeptExchange& entry, std::string_view bodyFile);
// What follows the request's header block.
std::string_view RequestBody(std::string_view request);

// An HTTP message (a request or an answer) split at its header block: the
// first line, each header line that has a name (its value without the
// blanks before it), the header block with its blank line (all of it when
// the block never ended), and what follows.
struct MessageParts {
    std::string_view firstLine;
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::string_view head, body;
};
MessageParts SplitMessage(std::string_view bytes);
// A header's value by its name in any case; nothing when it is not there.
std::optional<std::string_view> HeaderValue(const MessageParts& message, std::string_view name);

// A command line that sends the same request with curl. From a POSIX shell
// the body goes byte for byte through printf escapes and a pipe. cmd.exe and
// PowerShell can carry neither CR LF nor every byte in a command line: their
// command runs Windows' own curl.exe on `bodyFile` (UTF-8), which must hold
// RequestBody's bytes.
enum class CurlShell { kPosix, kCmd, kPowerShell };
std::string CurlCommand(const KeptExchange& entry, CurlShell shell = CurlShell::kPosix, std::string_view bodyFile = {});

// Writes NAME.log.txt (the log, code page 936), NAME.request (the exact
// request, replayable with `testorvek-cli replay NAME.request`) and NAME.response
// (the exact answer) beside each other. False, with the reason in `error`,
// when a file cannot be written.
// A symbolic link in any of the three places is refused, never followed.
bool SaveExchange(const KeptExchange& entry, const std::filesystem::path& name, std::string* error);
// Those of the three files that are there already (a save would replace them).
std::vector<std::filesystem::path> ExistingExchangeFiles(const std::filesystem::path& name);

}  // namespace orvek
