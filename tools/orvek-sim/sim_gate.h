// The simulator's own look at each request header before libmicrohttpd
// reads it. The library answers a malformed or oversized Content-Length
// itself, and the version Debian ships writes that answer's status line and
// headers twice; here such a request gets one clean answer and a log line.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvek::sim {

// What the header of one request says about its Content-Length.
struct HeaderScreen {
    int status = 0;  // 0: let it through; 400 or 413: refuse with that status
    std::string method;
    std::string target;
};

// Looks at a complete request header (request line and header lines). A
// Content-Length that is not a plain decimal number, one given twice, or
// one above `maxBody` is refused.
HeaderScreen ScreenHeader(std::string_view header, std::uint64_t maxBody);

// Where a header ends ("\r\n\r\n" or "\n\n"), or npos while it goes on.
std::size_t HeaderEnd(std::string_view bytes);

class ConnectionGate {
public:
    struct Connection {
        int fd;
        sockaddr_storage address;
        socklen_t addressLength;
    };
    // Gets every connection that passes, to serve it from the start; false
    // when the server has no room for it now (the gate keeps it and asks
    // again a little later, and takes no new connections meanwhile beyond
    // those it holds).
    using HandOver = std::function<bool(const Connection&)>;
    // Told about every refused request; returns the answer to write.
    using Refused = std::function<std::string(const Connection&, const HeaderScreen&)>;

    // A connection whose header is not whole `headerTime` after it came is dropped.
    ConnectionGate(int listener, std::uint64_t maxBody, std::chrono::milliseconds headerTime, HandOver handOver,
                   Refused refused);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    bool Start();
    void Stop();

private:
    struct Pending {
        Connection connection;
        std::chrono::steady_clock::time_point deadline;
        bool lowered = false;  // its receive low-water mark was raised
        bool waiting = false;  // passed, but the server had no room for it yet
    };
    void Run();
    void Accept();
    // True when the connection has been dealt with (passed or refused).
    bool Look(Pending& pending);
    // True when the server took the connection; otherwise it waits.
    bool Pass(Pending& pending);

    int listener_;
    std::uint64_t maxBody_;
    std::chrono::milliseconds headerTime_;
    HandOver handOver_;
    Refused refused_;
    int wake_[2] = {-1, -1};
    std::vector<Pending> pending_;
    std::thread thread_;
};

}  // namespace orvek::sim
