// The curl command that sends a kept exchange's request again, quoted for
// each shell a tester uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/kept_exchange.h"

namespace orvek {

// curl's arguments that send the same request: HTTP/1.0, the same request
// line and header lines, the body from `bodyFile` ("-": standard input).
std::vector<std::string> CurlArguments(const KeptExchange& entry, std::string_view bodyFile);

// A command line that sends the same request with curl. From a POSIX shell
// the body goes byte for byte through printf escapes and a pipe. cmd.exe and
// PowerShell can carry neither CR LF nor every byte in a command line: their
// command runs Windows' own curl.exe on `bodyFile` (UTF-8), which must hold
// RequestBody's bytes.
enum class CurlShell { kPosix, kCmd, kPowerShell };
std::string CurlCommand(const KeptExchange& entry, CurlShell shell = CurlShell::kPosix, std::string_view bodyFile = {});

}  // namespace orvek
