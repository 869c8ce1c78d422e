/*
 * POSIX implementation of the load engine's socket calls. Sockets are created non-blocking, and
 * errno values are mapped onto the shared Failure kinds. Wait is built on poll, CPU time comes
 * from getrusage, and the descriptor limit is raised through getrlimit/setrlimit. Nothing needs
 * starting up.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "load/load_socket.h"

namespace orvek::load::sockets {
namespace {

// ECONNRESET and EPIPE (a write after the peer closed) both count as a reset; every other error is
// kOther.
Failure FailureOf(int error) {
    switch (error) {
        case ECONNREFUSED: return Failure::kRefused;
        case ECONNRESET:
        case EPIPE: return Failure::kReset;
        default: return Failure::kOther;
    }
}

}  // namespace

bool Startup() { return true; }

Handle Open() {
    // Non-blocking and close-on-exec are set in the same call that creates the socket.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoHandle;
    // A request goes out in one piece as soon as it is written.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void Close(Handle handle) {
    if (handle != kNoHandle) ::close(static_cast<int>(handle));
}

Failure Connect(Handle handle, std::uint32_t addressBe, std::uint16_t port, bool* pending) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = addressBe;
    *pending = false;
    if (::connect(static_cast<int>(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return Failure::kNone;
    }
    // EINPROGRESS means the connection is still under way: the caller waits until the socket is
    // writable, then asks ConnectOutcome.
    if (errno == EINPROGRESS) {
        *pending = true;
        return Failure::kNone;
    }
    return FailureOf(errno);
}

Failure ConnectOutcome(Handle handle) {
    int error = 0;
    socklen_t length = sizeof error;
    // Once the socket is writable, SO_ERROR holds the connect's result; if getsockopt itself
    // fails, that counts as kOther.
    if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Failure::kOther;
    return error == 0 ? Failure::kNone : FailureOf(error);
}

long Send(Handle handle, const char* data, std::size_t length, Failure* failure) {
    // MSG_NOSIGNAL makes a closed peer produce EPIPE (a kReset) instead of raising SIGPIPE.
    const ssize_t sent = ::send(static_cast<int>(handle), data, length, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    // An interrupted call is treated like a full buffer: 0 bytes sent, to be retried when
    // writable.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    *failure = FailureOf(errno);
    return -1;
}

Received Receive(Handle handle, char* buffer, std::size_t capacity, std::size_t* count, Failure* failure) {
    const ssize_t got = ::recv(static_cast<int>(handle), buffer, capacity, 0);
    if (got > 0) {
        *count = static_cast<std::size_t>(got);
        return Received::kData;
    }
    // Zero bytes means the peer closed its side in order.
    if (got == 0) return Received::kClosed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Received::kWouldBlock;
    *failure = FailureOf(errno);
    return Received::kFailed;
}

void Wait(std::vector<Watch>& watches, int timeoutMs) {
    // The pollfd array is reused per thread, so repeated waits neither reallocate nor share it
    // between threads.
    thread_local std::vector<pollfd> fds;
    fds.resize(watches.size());
    for (std::size_t i = 0; i < watches.size(); ++i) {
        fds[i] = {static_cast<int>(watches[i].handle), static_cast<short>(watches[i].write ? POLLOUT : POLLIN), 0};
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    // On a timeout (0) or a poll error (-1) nothing is marked. Because revents also carries
    // POLLERR and POLLHUP, a failed socket counts as ready.
    for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = ready > 0 && fds[i].revents != 0;
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    // The soft limit is raised to the hard limit. If setrlimit refuses, the old soft limit is the
    // one returned.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

}  // namespace orvek::load::sockets
