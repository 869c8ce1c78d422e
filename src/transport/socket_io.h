// The few socket operations the exchange worker needs, over POSIX sockets or
// Winsock. Internal to the transport library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/result.h"
#include "transport/exchange.h"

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

    // How long each send and each receive may wait, and the switch that ends
    // any wait early. Every wait is made in short slices that look at it.
    void SetTimeouts(int milliseconds) { timeoutMs_ = milliseconds; }
    void SetStop(const ExchangeStop* stop) { stop_ = stop; }
    bool SetNonBlocking(bool on);

    // Starts a connection to the IPv4 address (network byte order) and port
    // on a non-blocking socket and waits up to `timeoutMs` for it to be
    // established. kNone once it stands; otherwise why not, as soon as that
    // is known (refused, unreachable), at the time-out, or when stopped.
    FailureCause Connect(std::uint32_t addressBe, std::uint16_t port, int timeoutMs);

    // Sends every byte unless the peer or the time-out stops it.
    void SendAll(const char* data, std::size_t length);

    // Receives exactly one byte; false when nothing came (closed, error or
    // time-out), and then readEnd() tells which.
    bool ReceiveByte(char* byte);
    ReadEnd readEnd() const { return readEnd_; }

private:
    // Waits until the socket can be read (or written), for at most the
    // time-out; false at the time-out, on an error, or when stopped.
    bool Wait(bool write, int timeoutMs) const;

    std::intptr_t handle_ = -1;
    int timeoutMs_ = 30000;
    const ExchangeStop* stop_ = nullptr;
    ReadEnd readEnd_ = ReadEnd::kNone;
};

// The first IPv4 address of `host`, in network byte order; on failure the
// resolver's message.
Result<std::uint32_t> ResolveIpv4(const char* host);


}  // namespace orvek::net
