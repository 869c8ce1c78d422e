// orvek-sim's HTTP side on GNU libmicrohttpd: a pool of threads, connection
// memory and time limits, and the platform behind them.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "orvek-sim/sim_core.h"
#include "request/protocol.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace orvek::sim {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    std::uint16_t port = 8080;  // 0: any free port
    int delayMs = 0;            // answer this much later
    unsigned threads = 0;       // 0: one per processor
    // Connections served at once; beyond them, connections wait their turn
    // in the gate and the backlog. 0: as many as the process's descriptors
    // allow, up to kMostConnections.
    unsigned connections = 0;
    // A client that has not sent a whole request header this long after it
    // connected is dropped.
    int headerTimeoutMs = 10000;
    // Answers changed on purpose, for testing comparisons.
    std::optional<Mutation> mutation = std::nullopt;
};

// One line per answered request, UTF-8.
using RequestLog = std::function<void(const std::string& line)>;

class SimServer {
public:
    SimServer(SimOptions platform, ServerOptions server, RequestLog log);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // False (with the reason in `error`) when the address cannot be served.
    Done Start();
    void Stop();
    std::uint16_t port() const { return port_; }
    Platform& platform() { return platform_; }

    // Internal: a connection the library served has closed.
    void ConnectionClosed() { connections_.fetch_sub(1); }
    // Connections served at once, at most; more wait in the gate and the backlog.
    static constexpr int kMostConnections = 1000;

    // Internal: libmicrohttpd's request callback.
    int HandleRequest(MHD_Connection* connection, const char* url, const char* method, const char* uploadData,
                      std::size_t* uploadSize, void** state);

private:
    Done Listen(const sockaddr_storage& storage);

    Platform platform_;
    ServerOptions server_;
    RequestLog log_;
    MHD_Daemon* daemon_ = nullptr;
    int listener_ = -1;
    std::unique_ptr<class ConnectionGate> gate_;
    std::atomic<int> connections_{0};  // handed to the library and not yet closed
    int capacity_ = kMostConnections;
    std::uint16_t port_ = 0;
};

// "HH:MM:SS.mmm peer family operation terminal code meaning", UTF-8; for a
// wrong signature also the one received and the one expected. What the
// request itself supplied is shown with its control characters escaped, so
// no request can write a line of its own or steer the terminal.
std::string LogLine(const std::string& peer, ActionKind family, const Answer& answer);
// "HH:MM:SS.mmm peer METHOD URL status reason", for a request refused at
// the HTTP level.
std::string RefusedLine(const std::string& peer, std::string_view method, std::string_view url, int status);
// UTF-8 text with every control character (C0, DEL, C1) as \xNN and every
// malformed byte as \xNN too.
std::string Printable(std::string_view utf8);

}  // namespace orvek::sim
