// testorvek-cli load and export-locust: many terminals at once, from this
// machine or from a Locust cluster, with requests signed by TestOrvek.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "journal/journal.h"
#include "request/form.h"
#include "sets/request_set.h"
#include "request/protocol.h"

namespace orvek::cli {

// What both commands send: a set's requests or a family's samples, for
// every terminal of a pattern.
struct LoadSource {
    std::optional<std::string> setFile;  // UTF-8 path; else the samples of `family`
    std::optional<std::filesystem::path> fileRoot;  // where its payload and key files may lie
    ActionKind family = ActionKind::kGeneral;
    std::optional<std::string> operation;  // one sample only
    FormState base;                        // the settings file's form
    sets::Fields environment, overrides;   // TESTORVEK_KEY; the command line
    std::string terminals = "P{0001..0100}";
};

struct LoadCommand {
    LoadSource source;
    double rate = 0;           // requests a second; 0: closed model
    int concurrency = 64;      // connections at once (with a rate: the most at once)
    double seconds = 0;        // neither this nor `requests`: 10 seconds
    std::uint64_t requests = 0;
    int threads = 0;
    std::optional<std::string> reportJson, reportHtml;
    bool progressLine = false;  // a live line on the error stream
    journal::Journal* journal = nullptr;  // keeps the run's summary, when given
};

// Exit 0 when every request got an answer that met its expectation, 1 when
// an answer did not, 2 when a request got no answer, 64 for bad input.
int RunLoadCommand(const LoadCommand& command, std::ostream& out, std::ostream& err);

// Writes a locustfile: each Locust user a terminal sending its requests in
// turn, as bytes signed here.
int ExportLocust(const LoadSource& source, const std::optional<std::string>& outputFile, std::ostream& out,
                 std::ostream& err);

}  // namespace orvek::cli
