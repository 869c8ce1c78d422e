/*
 * Turns one kept exchange into three sibling files named from one base path, and lists which of
 * those files are already there. ExchangeFiles fixes the three names and their order: log,
 * request, response. SaveExchange checks all three for symbolic links before it writes any of
 * them. It then writes the log, request and response bytes in that same order through WriteFile,
 * stopping at the first failure.
 */
#include "results/exchange_files.h"

#include <fstream>
#include <string_view>

#include "codec/codec.h"
#include "codec/owner_only.h"

namespace orvek {
namespace {

// Creates or truncates the file and writes the bytes unchanged. The stream is tested only after
// close, so a failure while flushing is reported as well.
Done WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    CreateOwnerOnly(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return {};
    return Error{"cannot write " + PathUtf8(path)};
}

}  // namespace

std::vector<std::filesystem::path> ExchangeFiles(const std::filesystem::path& name) {
    std::vector<std::filesystem::path> files;
    // path += appends to the name itself rather than adding a path element, so "out/a" gives
    // "out/a.log.txt". SaveExchange pairs these paths with its contents by position.
    for (const char* suffix : {".log.txt", ".request", ".response"}) {
        std::filesystem::path path = name;
        path += suffix;
        files.push_back(std::move(path));
    }
    return files;
}

std::vector<std::filesystem::path> ExistingExchangeFiles(const std::filesystem::path& name) {
    std::vector<std::filesystem::path> existing;
    for (const auto& path : ExchangeFiles(name)) {
        std::error_code error;
        // symlink_status counts a link, even a dangling one, as present. A status error leaves the
        // path out.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) existing.push_back(path);
    }
    return existing;
}

Done SaveExchange(const KeptExchange& entry, const std::filesystem::path& name) {
    const std::vector<std::filesystem::path> files = ExchangeFiles(name);
    // A link would write where it points: somewhere the user did not choose.
    for (const auto& path : files) {
        std::error_code status;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, status))) {
            return Error{"cannot write " + PathUtf8(path) + ": it is a symbolic link"};
        }
    }
    // Same order as ExchangeFiles. A failed write stops the loop, and the files before it stay
    // written.
    const std::string_view contents[] = {entry.log.view(), entry.request, entry.response};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (Done written = WriteFile(files[i], contents[i]); !written) return written;
    }
    return {};
}

}  // namespace orvek
