// The few socket operations the exchange worker needs, over POSIX sockets or
// Winsock. Internal to the transport library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange.h"

namespace orvek::net {

class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // An IPv4 stream socket; false when none can be created.
    bool Open();
    // Takes over an open socket (a descriptor or a Winsock handle).
    void Adopt(std::intptr_t handle) {
        Close();
        handle_ = handle;
    }
    void Close();

    void SetTimeouts(int milliseconds);
    bool SetNonBlocking(bool on);

    // Starts a connection to the IPv4 address (network byte order) and port
    // and waits up to `timeoutMs` for it to be established, or until `stop`
    // is set. kNone once it stands; otherwise why not, as soon as that is
    // known (refused, unreachable) or at the time-out.
    FailureCause Connect(std::uint32_t addressBe, std::uint16_t port, int timeoutMs, const ExchangeStop* stop);

    // Sends every byte unless the peer or the time-out stops it.
    void SendAll(const char* data, std::size_t length);

    // Receives exactly one byte; false when nothing came (closed, error or
    // time-out).
    bool ReceiveByte(char* byte);

    std::intptr_t handle() const { return handle_; }

private:
    std::intptr_t handle_ = -1;
};

// The first IPv4 address of `host`, in network byte order; on failure the
// resolver's message in `detail`.
bool ResolveIpv4(const char* host, std::uint32_t* addressBe, std::string* detail);

// Ends every wait on the socket at once (both directions shut down).
void Shutdown(std::intptr_t handle);

}  // namespace orvek::net
