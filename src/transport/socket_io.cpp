/*
 * Wraps one IPv4 TCP socket as an integer handle, with -1 meaning none. After Open or Adopt,
 * callers set the time-out and stop switch and turn on non-blocking mode. Connect, SendAll and
 * ReceiveByte then each try their call first and, when it would block, fall back to Wait, which
 * polls in 50 ms slices and checks the stop switch between them. ReceiveByte records in readEnd_
 * why the bytes stopped. ResolveIpv4 stands apart and turns a host name into the first IPv4
 * address the resolver lists.
 */
#include "transport/socket_io.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace orvek::net {
namespace {

#ifdef _WIN32
using Native = SOCKET;
// Winsock gets no send flag here, and its calls are never retried as interrupted.
constexpr int kNoSignal = 0;
bool Interrupted() { return false; }
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
using Native = int;
// A server that closes early must not kill the program with SIGPIPE.
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;
#endif
bool Interrupted() { return errno == EINTR; }
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif

// handle_ stores either kind of handle in an intptr_t; this converts it back for each system call.
Native ToNative(std::intptr_t handle) { return static_cast<Native>(handle); }

}  // namespace

bool Socket::Open() {
    // Opening again first releases any socket already held.
    Close();
    const Native s = ::socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
    if (s == INVALID_SOCKET) return false;
#else
    if (s < 0) return false;
#ifdef SO_NOSIGPIPE
    // Where the platform offers SO_NOSIGPIPE, the socket itself suppresses SIGPIPE; the option's
    // result is not checked.
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
#endif
    handle_ = static_cast<std::intptr_t>(s);
    return true;
}

void Socket::Close() {
    // -1 marks no socket, so a repeated Close, or the destructor after Close, does nothing.
    if (handle_ == -1) return;
#ifdef _WIN32
    closesocket(ToNative(handle_));
#else
    ::close(ToNative(handle_));
#endif
    handle_ = -1;
}

bool Socket::SetNonBlocking(bool on) {
#ifdef _WIN32
    u_long mode = on ? 1 : 0;
    return ioctlsocket(ToNative(handle_), FIONBIO, &mode) == 0;
#else
    // Reads the current flags first so that only O_NONBLOCK changes.
    const int flags = fcntl(ToNative(handle_), F_GETFL, 0);
    if (flags < 0) return false;
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(ToNative(handle_), F_SETFL, wanted) == 0;
#endif
}

namespace {

// How often a connection attempt looks whether it was stopped.
constexpr int kStopLookMs = 50;

FailureCause CauseOf(int error) {
#ifdef _WIN32
    switch (error) {
        case WSAECONNREFUSED: return FailureCause::kRefused;
        case WSAETIMEDOUT: return FailureCause::kTimedOut;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH: return FailureCause::kUnreachable;
        default: return FailureCause::kOther;
    }
#else
    switch (error) {
        case ECONNREFUSED: return FailureCause::kRefused;
        case ETIMEDOUT: return FailureCause::kTimedOut;
        case ENETUNREACH:
        case EHOSTUNREACH: return FailureCause::kUnreachable;
        default: return FailureCause::kOther;
    }
#endif
}

}  // namespace

bool Socket::Wait(bool write, int timeoutMs) const {
    // waited counts nominal slices rather than measured time: a 30000 ms time-out allows up to 600
    // slices, and a time-out of 0 or less returns false without waiting. An interrupted poll still
    // uses up its slice.
    for (int waited = 0; waited < timeoutMs; waited += kStopLookMs) {
        if (stop_ != nullptr && stop_->stopped()) return false;
        // The last slice is shortened: 120 ms waits in slices of 50, 50 and 20.
        const int slice = std::min(kStopLookMs, timeoutMs - waited);
#ifdef _WIN32
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(ToNative(handle_), &ready);
        FD_SET(ToNative(handle_), &failed);
        timeval limit{slice / 1000, (slice % 1000) * 1000};
        const int count = write ? select(0, nullptr, &ready, &failed, &limit) : select(0, &ready, nullptr, &failed, &limit);
        if (count < 0) return false;
        if (count > 0) return true;  // ready, or failed: the next call tells which
#else
        pollfd entry{ToNative(handle_), static_cast<short>(write ? POLLOUT : POLLIN), 0};
        const int count = ::poll(&entry, 1, slice);
        if (count < 0 && Interrupted()) continue;
        if (count < 0) return false;
        if (count > 0) return true;
#endif
    }
    return false;
}

FailureCause Socket::Connect(std::uint32_t addressBe, std::uint16_t port, int timeoutMs) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = addressBe;
    ::connect(ToNative(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (!Wait(true, timeoutMs)) {
        // A stopped wait reports kOther, so only a real time-out gives kTimedOut.
        return stop_ != nullptr && stop_->stopped() ? FailureCause::kOther : FailureCause::kTimedOut;
    }
    // A failed attempt also reports the socket ready; only an empty pending
    // error means the connection stands.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(ToNative(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return FailureCause::kOther;
    }
#ifdef _WIN32
    // select reports a failed attempt in its error set, with the error here.
    if (error == 0) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(ToNative(handle_), &writable);
        timeval now{0, 0};
        // A zero-time select confirms the socket is writable; any answer other than one ready
        // socket counts as kOther.
        if (select(0, nullptr, &writable, nullptr, &now) != 1) return FailureCause::kOther;
    }
#endif
    return error == 0 ? FailureCause::kNone : CauseOf(error);
}

void Socket::SendAll(const char* data, std::size_t length) {
    while (length > 0) {
        // send takes an int length, so each call is capped at 2^30 bytes; a 3 GiB buffer goes out
        // in at least three calls.
        const int chunk = length > 0x40000000 ? 0x40000000 : static_cast<int>(length);
        const auto sent = ::send(ToNative(handle_), data, chunk, kNoSignal);
        if (sent < 0 && Interrupted()) continue;
        if (sent < 0 && WouldBlock()) {
            // On a time-out or stop, the remaining bytes are dropped and the caller is not told.
            if (!Wait(true, timeoutMs_)) return;
            continue;
        }
        // A zero result or any other error also ends sending without a report.
        if (sent <= 0) return;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

bool Socket::ReceiveByte(char* byte) {
    for (;;) {
        // One byte per call, so nothing past the current byte is taken from the kernel's buffer.
        const auto got = ::recv(ToNative(handle_), byte, 1, 0);
        if (got > 0) return true;
        if (got < 0 && Interrupted()) continue;
        // Nothing there yet: wait for it (a blocking socket never says so).
        if (got < 0 && WouldBlock()) {
            if (!Wait(false, timeoutMs_)) {
                // This tells a stop during the wait apart from a plain time-out.
                readEnd_ = stop_ != nullptr && stop_->stopped() ? ReadEnd::kStopped : ReadEnd::kTimedOut;
                return false;
            }
            continue;
        }
        // recv returning 0 means an orderly close; any other error, such as a reset, is recorded
        // as kReset.
        readEnd_ = got == 0 ? ReadEnd::kClosed : ReadEnd::kReset;
        return false;
    }
}

Result<std::uint32_t> ResolveIpv4(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host, nullptr, &hints, &found); error != 0 || found == nullptr) {
#ifdef _WIN32
        return Error{"error " + std::to_string(error)};
#else
        return Error{error != 0 ? gai_strerror(error) : "no address"};
#endif
    }
    std::optional<std::uint32_t> address;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            // The address is kept in network byte order, as Connect expects.
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    // The list is freed on the success path too, which is why the address was copied out first.
    freeaddrinfo(found);
    if (!address) return Error{"no IPv4 address"};
    return *address;
}


}  // namespace orvek::net
