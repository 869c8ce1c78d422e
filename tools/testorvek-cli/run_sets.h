// testorvek-cli run: request sets from the command line, with a table, a
// JUnit report and a JSON report of each request's stage times.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "form.h"
#include "request_set.h"

namespace orvek::cli {

struct RunSetsCommand {
    std::vector<std::string> files;   // UTF-8 paths
    FormState base;                    // the settings file's form
    sets::Fields environment;          // TESTORVEK_KEY
    sets::Fields overrides;            // the command line's form options
    bool failFast = false;
    std::optional<std::string> junit, reportJson;
    bool utf8Output = true;
    bool stampLines = false;           // milliseconds before each stage line
};

// Loads every set first (a malformed one: its place, exit 64, nothing sent),
// then runs them in order. Exit 0, 1, 2 or 64 as the help says.
int RunSets(const RunSetsCommand& command, std::ostream& out, std::ostream& err);

// Appends a request as a set's [[request]] (with [defaults] when the file is
// new): what `send --save-to` records. UTF-8 texts; `payload` nothing for a
// sample. Why nothing was recorded: a file that cannot be written, or a set
// already there that is malformed.
struct RecordedRequest {
    std::string name, family, op, pid, cid, host, api;
    std::optional<std::string> payload;
    std::uint32_t port = 0;
    bool utf8 = false;
    std::int32_t code = 0;
};
// Before sending: why the request could not be recorded in `file`.
std::optional<std::string> CheckSetToAppend(const std::string& file);
std::optional<std::string> AppendToSet(const std::string& file, const RecordedRequest& request);

}  // namespace orvek::cli
