/*
 * Wraps Winsock for a load generator: sockets are non-blocking TCP streams with Nagle's delay
 * turned off, and would-block results come back as ordinary outcomes rather than failures. Startup
 * must succeed before any socket call. A connect that reports pending is followed by a Wait with
 * write set, then ConnectOutcome reads the real result. FailureOf folds every Winsock error into
 * refused, reset or other.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "load/load_socket.h"

namespace orvek::load::sockets {
namespace {

// Refused, reset and aborted are the only errors told apart; every other Winsock code becomes
// kOther.
Failure FailureOf(int error) {
    switch (error) {
        case WSAECONNREFUSED: return Failure::kRefused;
        case WSAECONNRESET:
        case WSAECONNABORTED: return Failure::kReset;
        default: return Failure::kOther;
    }
}

}  // namespace

bool Startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// FIONBIO makes connect, send and recv return WSAEWOULDBLOCK instead of blocking. TCP_NODELAY
// sends small writes at once.
Handle Open() {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kNoHandle;
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<Handle>(s);
}

void Close(Handle handle) {
    if (handle != kNoHandle) ::closesocket(static_cast<SOCKET>(handle));
}

// addressBe is stored in s_addr unchanged, so it must already be in network byte order; only the
// port goes through htons.
Failure Connect(Handle handle, std::uint32_t addressBe, std::uint16_t port, bool* pending) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = addressBe;
    *pending = false;
    if (::connect(static_cast<SOCKET>(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return Failure::kNone;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        *pending = true;
        return Failure::kNone;
    }
    return FailureOf(error);
}

// Once a pending connect's socket turns writable, SO_ERROR holds the connect's result, and 0 means
// it succeeded.
Failure ConnectOutcome(Handle handle) {
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return Failure::kOther;
    }
    return error == 0 ? Failure::kNone : FailureOf(error);
}

// A return of 0 means the send buffer is full and the caller should try later. Only -1 sets
// *failure.
long Send(Handle handle, const char* data, std::size_t length, Failure* failure) {
    const int sent = ::send(static_cast<SOCKET>(handle), data, static_cast<int>(length), 0);
    if (sent >= 0) return sent;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return 0;
    *failure = FailureOf(error);
    return -1;
}

// *count is written only for kData. A recv of 0 means the peer closed the connection.
Received Receive(Handle handle, char* buffer, std::size_t capacity, std::size_t* count, Failure* failure) {
    const int got = ::recv(static_cast<SOCKET>(handle), buffer, static_cast<int>(capacity), 0);
    if (got > 0) {
        *count = static_cast<std::size_t>(got);
        return Received::kData;
    }
    if (got == 0) return Received::kClosed;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return Received::kWouldBlock;
    *failure = FailureOf(error);
    return Received::kFailed;
}

// Each watch asks for either writability or readability. revents also carries error and hang-up
// flags, so a socket in error is reported ready and the following call surfaces the failure. With
// no watches the thread sleeps for the timeout. On timeout or poll error every ready flag is
// false.
void Wait(std::vector<Watch>& watches, int timeoutMs) {
    thread_local std::vector<WSAPOLLFD> fds;
    fds.resize(watches.size());
    for (std::size_t i = 0; i < watches.size(); ++i) {
        fds[i].fd = static_cast<SOCKET>(watches[i].handle);
        fds[i].events = static_cast<SHORT>(watches[i].write ? POLLWRNORM : POLLRDNORM);
        fds[i].revents = 0;
    }
    const int ready = fds.empty() ? (Sleep(static_cast<DWORD>(timeoutMs)), 0)
                                  : WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = ready > 0 && fds[i].revents != 0;
}

// FILETIME counts 100-nanosecond units, so dividing by 1e7 gives seconds; kernel and user time are
// summed. The result is 0 if the call fails.
double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

long RaiseDescriptorLimit() { return -1; }  // Winsock sockets are no descriptors

}  // namespace orvek::load::sockets
