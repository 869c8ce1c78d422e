#include "results/curl_command.h"

#include <algorithm>
#include <cstdio>

#include "results/http_message.h"

namespace orvek {
namespace {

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

}  // namespace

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
                                          "http://" + entry.host.bytes() + ":" + std::to_string(entry.port) +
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

}  // namespace orvek
