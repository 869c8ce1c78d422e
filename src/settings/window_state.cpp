/*
 * Keeps the window's own state as "name=value" text lines. LoadWindowState reads only a regular
 * file of at most 64 KiB, splits each line at its first '=' and sets the fields whose names it
 * knows, so a value may itself hold '='. A later line of the same name overwrites an earlier one,
 * and lines without '=' are skipped. SaveWindowState truncates the file and writes every field
 * once, in a fixed order.
 */
#include "settings/window_state.h"

#include <cstdint>
#include <fstream>
#include <system_error>

namespace orvek {
namespace {

constexpr char kPayloadFolder[] = "payloadFolder";
constexpr char kExchangeFolder[] = "exchangeFolder";
constexpr char kSetFolder[] = "setFolder";
constexpr char kGeometry[] = "geometry";
constexpr char kJournalKeep[] = "journalKeep";
constexpr char kJournalDays[] = "journalDays";

// A whole number from `low` up, or `fallback` for anything else.
std::int64_t Whole(const std::string& text, std::int64_t low, std::int64_t fallback) {
    // At most 12 digits keeps std::stoll far below the int64 limit. A sign or a space gives the
    // fallback, so "-1" is refused while "007" reads as 7.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
    const std::int64_t value = std::stoll(text);
    return value >= low ? value : fallback;
}
// Far more than two folder names need; a larger file is not ours.
constexpr std::uintmax_t kMostBytes = 64 * 1024;

}  // namespace

std::filesystem::path WindowStatePath(const std::filesystem::path& moduleDirectory) {
    return moduleDirectory / "TestOrvek_window.ini";
}

WindowState LoadWindowState(const std::filesystem::path& path) {
    WindowState state;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return state;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A size that cannot be found out counts as too large.
    if (error || size > kMostBytes) return state;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // std::getline drops only the '\n', so lines ending in CRLF lose their '\r' here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (name == kPayloadFolder) state.payloadFolder = std::move(value);
        if (name == kExchangeFolder) state.exchangeFolder = std::move(value);
        if (name == kSetFolder) state.setFolder = std::move(value);
        if (name == kGeometry) state.geometry = std::move(value);
        // The fallback is the current value, so "0" or text that is not a number keeps the default
        // of 1,000,000.
        if (name == kJournalKeep) state.journalKeep = Whole(value, 1, state.journalKeep);
        // The remainder keeps the value within int: for example, "123456" gives 23456.
        if (name == kJournalDays) state.journalDays = static_cast<int>(Whole(value, 0, state.journalDays) % 100000);
    }
    return state;
}

bool SaveWindowState(const std::filesystem::path& path, const WindowState& state) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A line break inside a name would start a line of its own.
    const auto line = [&out](const char* name, const std::string& value) {
        // A value holding a line break is left out, so the next load keeps that field's default.
        if (value.find_first_of("\r\n") == std::string::npos) out << name << '=' << value << '\n';
    };
    line(kPayloadFolder, state.payloadFolder);
    line(kExchangeFolder, state.exchangeFolder);
    line(kSetFolder, state.setFolder);
    line(kGeometry, state.geometry);
    line(kJournalKeep, std::to_string(state.journalKeep));
    line(kJournalDays, std::to_string(state.journalDays));
    out.close();
    // close() flushes the stream, so the stream's state covers the open and every write.
    return static_cast<bool>(out);
}

}  // namespace orvek
