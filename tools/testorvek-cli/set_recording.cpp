/*
 * Appends a just-sent request to a TOML request set file. CheckSetToAppend runs before sending: an
 * existing non-empty file must load as a valid set, and the path must be writable. AppendToSet
 * repeats that load to read the set's [defaults]. It writes a header and a [defaults] block only
 * when the file is missing or empty. It then writes a [[request]] that restates only the host,
 * port, api and utf8 values that differ from those defaults.
 */
#include "testorvek-cli/set_recording.h"

#include <filesystem>
#include <fstream>
#include <variant>

#include "codec/codec.h"
#include "codec/owner_only.h"
#include "reports/report_text.h"
#include "sets/request_set.h"

namespace orvek::cli {

Done CheckSetToAppend(const std::string& file) {
    const std::filesystem::path path = Utf8Path(file);
    std::error_code error;
    // An empty file counts as new, so it is not parsed.
    if (std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) > 0) {
        auto loaded = sets::LoadRequestSet(path);
        if (const Error* problem = loaded.failed()) return *problem;
    }
    if (!CanWrite(file)) return Error{"cannot write " + file};
    return {};
}

Done AppendToSet(const std::string& file, const RecordedRequest& request) {
    const std::filesystem::path path = Utf8Path(file);
    std::error_code error;
    // Same test as CheckSetToAppend, so a file that passed that check while empty still gets its
    // [defaults] block.
    const bool fresh = !std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) == 0;
    // A request aimed where the set's [defaults] do not aim says so itself,
    // so that the set runs it as it was sent.
    sets::Fields defaults;
    if (!fresh) {
        auto loaded = sets::LoadRequestSet(path);
        if (const Error* problem = loaded.failed()) return *problem;
        defaults = (*loaded).defaults;
    }
    CreateOwnerOnly(path);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return Error{"cannot write " + file};
    if (fresh) {
        out << "# Recorded by testorvek-cli send --save-to; run with: testorvek-cli run " << PathUtf8(path.filename()) << "\n"
            << "[defaults]\nhost = " << TomlText(request.host) << "\nport = " << request.port
            << "\napi = " << TomlText(request.api) << "\nutf8 = " << (request.utf8 ? "true" : "false") << "\n";
        // These mirror the block just written, so the first request restates none of host, port,
        // api or utf8.
        defaults.host = request.host;
        defaults.port = std::to_string(request.port);
        defaults.api = request.api;
        defaults.utf8 = request.utf8;
    }
    out << "\n[[request]]\nname = " << TomlText(request.name) << "\nfamily = " << TomlText(request.family) << "\n";
    if (defaults.host != request.host) out << "host = " << TomlText(request.host) << "\n";
    // Fields holds the port as text, so the number is compared through to_string.
    if (defaults.port != std::to_string(request.port)) out << "port = " << request.port << "\n";
    if (defaults.api != request.api) out << "api = " << TomlText(request.api) << "\n";
    if (defaults.utf8 != request.utf8) out << "utf8 = " << (request.utf8 ? "true" : "false") << "\n";
    // A request with a payload records it; a request without one, a sample, records only its op.
    if (request.payload) {
        out << "payload = " << TomlText(*request.payload) << "\n";
    } else {
        out << "op = " << TomlText(request.op) << "\n";
    }
    out << "pid = " << TomlText(request.pid) << "\ncid = " << TomlText(request.cid) << "\nexpect = " << request.code
        << "\n";
    if (!out.flush()) return Error{"cannot write " + file};
    return {};
}

}  // namespace orvek::cli
