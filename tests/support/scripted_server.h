// A loopback TCP server for tests and benchmarks that plays a fixed script of
// bytes, pauses, closes and resets against each connection it accepts.
// Every wait in it is bounded, so a broken client can never hang a test.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvek::testing {

struct ScriptStep {
    enum class Kind { kReadRequest, kSend, kPause, kClose, kReset };
    Kind kind;
    std::string bytes;  // kSend
    int milliseconds;   // kPause; kSend: pause after each byte when > 0
};

// Reads one HTTP request: up to the empty line, then Content-Length bytes.
ScriptStep ReadRequest();
ScriptStep Send(std::string bytes);
// Sends the bytes one at a time with a pause after each.
ScriptStep Trickle(std::string bytes, int pauseMs);
ScriptStep Pause(int milliseconds);
// Closes the connection in order (FIN).
ScriptStep Close();
// Aborts the connection (RST).
ScriptStep Reset();

class ScriptedServer {
public:
    // Listens on 127.0.0.1 at an ephemeral port and plays `script` on each of
    // up to `connections` accepted connections, one after another. A script
    // that does not end in Close or Reset closes at its end.
    explicit ScriptedServer(std::vector<ScriptStep> script, int connections = 1);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits (bounded) until every connection's script has been played.
    void Join();
    int accepted() const { return accepted_.load(); }
    // What the server read with ReadRequest, all connections in order.
    std::string received() const;

private:
    void Serve();
    void Play(std::intptr_t connection);

    std::vector<ScriptStep> script_;
    int connections_;
    std::intptr_t listener_ = -1;  // a socket handle on either system
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// A loopback port on which nothing listens: connections to it are refused.
// The port stays reserved (bound, not listening) while the object lives.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace orvek::testing
