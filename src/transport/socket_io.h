// The few socket operations the exchange worker needs, over POSIX sockets or
// Winsock. Internal to the transport library.
#pragma once

#include <cstddef>
#include <cstdint>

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
    // and waits up to `timeoutMs` for it to be established. False on time-out
    // or as soon as the attempt is known to have failed (refused, unreachable).
    bool Connect(std::uint32_t addressBe, std::uint16_t port, int timeoutMs);

    // Sends every byte unless the peer or the time-out stops it.
    void SendAll(const char* data, std::size_t length);

    // Receives exactly one byte; false when nothing came (closed, error or
    // time-out).
    bool ReceiveByte(char* byte);

private:
    std::intptr_t handle_ = -1;
};

// The first IPv4 address of `host`, in network byte order.
bool ResolveIpv4(const char* host, std::uint32_t* addressBe);

}  // namespace orvek::net
