#include "results/exchange_history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "codec/codec.h"
#include "codec/owner_only.h"
#include "request/protocol.h"
#include "results/progress_log.h"
#include "results/return_codes.h"

namespace orvek {
namespace {

// The API types as the list names them.
constexpr const char* kApiTitles[] = {"N=V", "Std", "Raw"};

template <std::size_t N>
const char* NameOf(const char* const (&names)[N], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : "?";
}

std::string ShellQuoted(std::string_view text) {
    // A plain word reads better as it is.
    constexpr std::string_view kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
    if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) return std::string(text);
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Bytes as a printf format that writes them back exactly, single-quoted for
// the shell: plain printable ASCII as it is, % doubled, every other byte (a
// zero byte too) as an octal escape, which every POSIX printf knows (dash's
// has no \x); a leading '-' escaped too, so that the format is never taken
// for an option.
std::string PrintfQuoted(std::string_view bytes) {
    std::string quoted = "'";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%') {
            quoted += "%%";
        } else if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '\'' && !(i == 0 && c == '-')) {
            quoted += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            quoted += escaped;
        }
    }
    return quoted + "'";
}

// An argument as the C runtime of a Windows program splits its command line
// (quotes, and backslashes only special before a quote), then every
// character cmd.exe acts on escaped with ^. With its quotes escaped too,
// cmd.exe never enters a quoted stretch, where ^ would be kept literally.
std::string CmdQuoted(std::string_view text) {
    std::string runtime;
    if (!text.empty() && text.find_first_of(" \t\"") == std::string_view::npos) {
        runtime = text;
    } else {
        runtime = "\"";
        std::size_t backslashes = 0;
        for (const char c : text) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped.
            runtime.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            runtime += c;
        }
        runtime.append(backslashes * 2, '\\');  // before the closing quote
        runtime += '"';
    }
    std::string escaped;
    for (const char c : runtime) {
        if (std::string_view("^&|<>()%!\"").find(c) != std::string_view::npos) escaped += '^';
        escaped += c;
    }
    return escaped;
}

// Single quotes, where PowerShell expands nothing; every argument quoted, so
// that PowerShell never splits one such as --http1.0 at its dot.
std::string PowerShellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    CreateOwnerOnly(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    *error = "cannot write " + PathUtf8(path);
    return false;
}

}  // namespace

std::string OutcomeOf(const StageEvent& final, int family) {
    if (final.code == PROGRESS_COMPLETE) {
        const auto code = ReadInteger(std::string(final.content).c_str());
        if (!code) return std::string(final.text);  // no result code came
        const std::string number = std::to_string(*code);
        return number + " " + CodeMeaning(family, *code);
    }
    if (final.code == PROGRESS_BAD_STATUS) {
        const std::string_view status = final.content.substr(0, final.content.find_first_of("\r\n"));
        return std::string(final.text) + " " + std::string(status);
    }
    return std::string(final.text);
}

std::string SignatureIn(std::string_view request) {
    for (const std::string_view open : {std::string_view("<MD5>"), std::string_view("%3cMD5%3e"),
                                        std::string_view("%3CMD5%3E")}) {
        const std::size_t at = request.rfind(open);
        if (at == std::string_view::npos) continue;
        const std::string_view digits = request.substr(at + open.size(), 32);
        const bool hex = digits.size() == 32 && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
        if (hex) return std::string(digits);
    }
    return {};
}

std::string HistoryLine(const KeptExchange& entry, std::int64_t todayMs) {
    const bool today = LocalTimeText(entry.timeMs, "%Y%m%d") == LocalTimeText(todayMs, "%Y%m%d");
    const std::string time = LocalTimeText(entry.timeMs, today ? "%H:%M:%S" : "%m-%d %H:%M");
    // The verdict first: the list is narrow, and it is what a tester looks for.
    return time + "  " + std::to_string(entry.totalMs) + " ms  " + entry.outcome + "  " +
           NameOf(kFamilyTitles, entry.family) + " " + entry.operation + "  " + NameOf(kApiTitles, entry.apiType) +
           "  " + entry.host + ":" + std::to_string(entry.port);
}

std::vector<std::string> CurlArguments(const KeptExchange& entry, std::string_view bodyFile) {
    const std::string_view request = entry.request;
    std::size_t headerEnd = request.find("\r\n\r\n");
    const std::string_view header = request.substr(0, headerEnd == std::string_view::npos ? request.size() : headerEnd);

    std::size_t lineEnd = header.find("\r\n");
    const std::string_view requestLine = header.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::string_view method = requestLine.substr(0, firstSpace);
    std::string_view target = requestLine.substr(firstSpace == std::string_view::npos ? 0 : firstSpace + 1);
    target = target.substr(0, target.find(' '));

    std::vector<std::string> arguments = {"--http1.0", "-sS", "-i", "-X", std::string(method),
                                          "http://" + entry.host + ":" + std::to_string(entry.port) +
                                              std::string(target)};
    bool agent = false;
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = header.find("\r\n", start);
        const std::string_view line = header.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
        if (line.empty()) continue;
        if (line.size() >= 11 && (line.substr(0, 11) == "User-Agent:" || line.substr(0, 11) == "user-agent:")) {
            agent = true;
        }
        arguments.insert(arguments.end(), {"-H", std::string(line)});
    }
    if (!agent) arguments.insert(arguments.end(), {"-H", "User-Agent:"});  // curl would add its own
    arguments.insert(arguments.end(), {"--data-binary", std::string("@").append(bodyFile)});
    return arguments;
}

std::string_view RequestBody(std::string_view request) { return SplitMessage(request).body; }

MessageParts SplitMessage(std::string_view bytes) {
    MessageParts message;
    const std::size_t end = bytes.find("\r\n\r\n");
    message.head = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 4);
    message.body = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 4);
    std::string_view lines = bytes.substr(0, end);
    std::size_t lineEnd = lines.find("\r\n");
    message.firstLine = lines.substr(0, lineEnd);
    while (lineEnd != std::string_view::npos) {
        lines.remove_prefix(lineEnd + 2);
        lineEnd = lines.find("\r\n");
        const std::string_view line = lines.substr(0, lineEnd);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        message.headers.emplace_back(line.substr(0, colon), value);
    }
    return message;
}

std::optional<std::string_view> HeaderValue(const MessageParts& message, std::string_view name) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    for (const auto& [header, value] : message.headers) {
        if (header.size() == name.size() &&
            std::equal(header.begin(), header.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); })) {
            return value;
        }
    }
    return std::nullopt;
}

std::string CurlCommand(const KeptExchange& entry, CurlShell shell, std::string_view bodyFile) {
    if (shell == CurlShell::kPosix) {
        // The body goes through printf and a pipe: a shell word cannot hold a
        // zero byte, a pipe can.
        std::string command = "printf " + PrintfQuoted(RequestBody(entry.request)) + " | curl";
        for (const std::string& argument : CurlArguments(entry, "-")) command.append(" ").append(ShellQuoted(argument));
        return command;
    }
    // Windows ships curl.exe; PowerShell's own "curl" is another program.
    std::string command = "curl.exe";
    for (const std::string& argument : CurlArguments(entry, bodyFile)) {
        command.append(" ").append(shell == CurlShell::kCmd ? CmdQuoted(argument) : PowerShellQuoted(argument));
    }
    return command;
}

std::vector<std::filesystem::path> ExchangeFiles(const std::filesystem::path& name) {
    std::vector<std::filesystem::path> files;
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
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) existing.push_back(path);
    }
    return existing;
}

bool SaveExchange(const KeptExchange& entry, const std::filesystem::path& name, std::string* error) {
    const std::vector<std::filesystem::path> files = ExchangeFiles(name);
    // A link would write where it points: somewhere the user did not choose.
    for (const auto& path : files) {
        std::error_code status;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, status))) {
            if (error != nullptr) *error = "cannot write " + PathUtf8(path) + ": it is a symbolic link";
            return false;
        }
    }
    return WriteFile(files[0], entry.log, error) && WriteFile(files[1], entry.request, error) &&
           WriteFile(files[2], entry.response, error);
}

}  // namespace orvek
