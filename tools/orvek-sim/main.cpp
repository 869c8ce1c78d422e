// orvek-sim: a stand-in for the Orvek platform's terminal interface.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "codec/codec.h"
#include "orvek-sim/sim_server.h"
#include "request/form.h"
#include "request/input_files.h"
#include "request/protocol.h"

namespace {

// A format: the script path, then the default key.
constexpr char kUsage[] =
    "usage: orvek-sim [options]\n"
    "A stand-in for the Orvek platform: answers the terminals' HTTP interface\n"
    "(POST %s) with the platform's result codes, keeping items,\n"
    "bags, master orders and dispatches in memory for as long as it runs.\n"
    "\n"
    "  --bind ADDR        address to listen on (default 127.0.0.1)\n"
    "  --port N           port to listen on (default 8080; 0 picks a free one)\n"
    "  --key-file FILE    signing key: the file's first line (default %s;\n"
    "                     also TESTORVEK_KEY, or --key KEY, which others can see)\n"
    "  --pid PID          a known terminal; repeat for more (default: any non-empty PID)\n"
    "  --cid CID          a known customer account; repeat for more\n"
    "  --no-walk-in       no walk-in account \"现金\": unknown customers get -2\n"
    "  --no-verify        accept any signature\n"
    "  --force-code N     answer every request with code N\n"
    "  --delay MS         answer MS milliseconds late\n"
    "  --mutate SEED      change the answers to one operation on purpose, the same\n"
    "                     way for the same SEED (a code, a data line, a header, a\n"
    "                     late answer or none), to test comparisons; said at start\n"
    "  --threads N        worker threads (default: one per processor)\n"
    "  --connections N    connections served at once; more wait their turn\n"
    "                     (default: as many as the descriptors allow, up to 1000)\n"
    "  --header-timeout S drop a client that has sent no whole header S seconds\n"
    "                     after it connected (default 10)\n"
    "  --quiet            no line per request\n"
    "  --help, --version\n";

// strtoll's errno catches overflow, and the end checks reject empty text and trailing characters
// such as "80x". *value changes only on success.
bool Number(const char* text, long long low, long long high, long long* value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

// Exits with status 64, the conventional usage-error code.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "orvek-sim: %s\n", problem.c_str());
    std::fprintf(stderr, kUsage, orvek::kScriptPath, orvek::kDefaultKey);
    return 64;
}


struct Command {
    orvek::sim::SimOptions platform;
    orvek::sim::ServerOptions server;
    bool quiet = false;
};

// Nothing when the simulator is to run; otherwise the exit status.
std::optional<int> ReadOptions(int argc, char** argv, Command& command) {
    // Options apply left to right, so a later --key or --key-file replaces the environment key or
    // an earlier one, while --pid and --cid accumulate.
    orvek::sim::SimOptions& platform = command.platform;
    orvek::sim::ServerOptions& server = command.server;
    // The key from the environment unless an option names one: an option is
    // seen by anyone who lists the machine's processes.
    if (const char* key = std::getenv("TESTORVEK_KEY")) platform.key = orvek::Utf8ToGbkText(key);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Taking a value advances i, so the loop skips the consumed argument. It yields null when
        // the option is last.
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long long number = 0;
        if (option == "--help") {
            std::printf(kUsage, orvek::kScriptPath, orvek::kDefaultKey);
            return 0;
        } else if (option == "--version") {
            std::puts("orvek-sim 1.0");
            return 0;
        } else if (option == "--quiet") {
            command.quiet = true;
        } else if (option == "--no-walk-in") {
            platform.walkIn = false;
        } else if (option == "--no-verify") {
            platform.verify = false;
        } else if (option == "--bind" || option == "--key" || option == "--key-file" || option == "--pid" ||
                   option == "--cid") {
            const char* text = value();
            if (text == nullptr) return Usage(option + " needs a value");
            if (option == "--key-file") {
                // A key from a file keeps its bytes as read, whereas --key and the environment key
                // are converted from UTF-8 to GBK.
                auto key = orvek::ReadKeyFile(orvek::Utf8Path(text));
                if (const auto* error = key.failed()) return Usage(error->reason);
                if ((*key).empty()) return Usage(std::string(text) + ": the key is empty");
                platform.key = key->bytes();
            }
            // These texts are converted to GBK so they compare equal with the request tags, which
            // Handle parses as GBK.
            if (option == "--bind") server.bind = text;
            if (option == "--key") platform.key = orvek::Utf8ToGbkText(text);
            if (option == "--pid") platform.pids.push_back(orvek::Utf8ToGbkText(text));
            if (option == "--cid") platform.cids.push_back(orvek::Utf8ToGbkText(text));
        } else if (option == "--header-timeout") {
            const char* text = value();
            if (text == nullptr || !Number(text, 1, 3600, &number)) return Usage("--header-timeout takes 1 to 3600 seconds");
            // At most 3600 s becomes 3,600,000 ms, which fits an int.
            server.headerTimeoutMs = static_cast<int>(number * 1000);
        } else if (option == "--mutate") {
            const char* text = value();
            if (text == nullptr || !Number(text, 0, 0xFFFFFFFFll, &number)) return Usage("--mutate takes 0 to 4294967295");
            server.mutation = orvek::sim::MutationOf(static_cast<std::uint32_t>(number));
        } else if (option == "--port" || option == "--delay" || option == "--force-code" || option == "--threads" ||
                   option == "--connections") {
            const char* text = value();
            if (text == nullptr) return Usage(option + " needs a value");
            if (option == "--port") {
                if (!Number(text, 0, 65535, &number)) return Usage("--port takes 0 to 65535");
                server.port = static_cast<std::uint16_t>(number);
            } else if (option == "--delay") {
                if (!Number(text, 0, 600000, &number)) return Usage("--delay takes 0 to 600000 milliseconds");
                server.delayMs = static_cast<int>(number);
            } else if (option == "--threads") {
                if (!Number(text, 1, 1024, &number)) return Usage("--threads takes 1 to 1024");
                server.threads = static_cast<unsigned>(number);
            } else if (option == "--connections") {
                if (!Number(text, 1, orvek::sim::SimServer::kMostConnections, &number)) {
                    return Usage("--connections takes 1 to 1000");
                }
                server.connections = static_cast<unsigned>(number);
            } else {
                // Any 32-bit value is allowed, negatives included, since it is sent back as the
                // answer code unchecked.
                if (!Number(text, INT32_MIN, INT32_MAX, &number)) return Usage("--force-code takes a 32-bit integer");
                platform.forceCode = static_cast<std::int32_t>(number);
            }
        } else {
            // Anything else, including a bare argument, ends with the usage text.
            return Usage("unknown option " + option);
        }
    }
    return std::nullopt;
}

// SIGINT and SIGTERM are blocked before the server's threads exist, so the threads inherit the
// mask. The signals then stay pending until sigwait below collects them. Ignoring SIGPIPE turns a
// write to a closed client into an error instead of ending the process.
int Serve(const Command& command) {
    // Wait for the end in this thread; the server's threads must not take it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The mutex keeps lines from worker threads whole. The lambda holds output by reference, which
    // is valid because the server is stopped before Serve returns. With --quiet, log stays empty.
    std::mutex output;
    orvek::sim::RequestLog log;
    if (!command.quiet) {
        log = [&output](const std::string& line) {
            std::lock_guard<std::mutex> lock(output);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
    }
    orvek::sim::SimServer simulator(command.platform, command.server, log);
    if (const orvek::Done started = simulator.Start(); !started) {
        std::fprintf(stderr, "orvek-sim: %s\n", started.error().reason.c_str());
        return 1;
    }
    // simulator.port() reports the port actually bound, which matters with --port 0.
    std::printf("orvek-sim listening on %s:%u, POST %s%s\n", command.server.bind.c_str(),
                static_cast<unsigned>(simulator.port()), orvek::kScriptPath,
                command.platform.verify ? "" : " (signatures not checked)");
    if (command.server.mutation) std::printf("orvek-sim: mutated: %s\n", command.server.mutation->description.c_str());
    std::fflush(stdout);
    int signal = 0;
    // Blocks until SIGINT or SIGTERM arrives, then stops the server and exits with 0.
    sigwait(&stop, &signal);
    simulator.Stop();
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    Command command;
    if (const std::optional<int> status = ReadOptions(argc, argv, command)) return *status;
    return Serve(command);
}
