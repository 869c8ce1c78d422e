#include "scripted_server.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvek::testing {
namespace {

#ifdef _WIN32
using Native = SOCKET;
using Received = int;
// Windows has no SIGPIPE, so sends there need no flag.
constexpr int kNoSignal = 0;
// These wrappers let the shared code below call POSIX names on Windows.
int poll(pollfd* entries, unsigned long count, int timeoutMs) { return WSAPoll(entries, count, timeoutMs); }
int close(SOCKET fd) { return closesocket(fd); }
// Tests create servers before anything else has started Windows Sockets.
struct SocketLibrary {
    // This global is built before any test runs, so the library is started before the first socket
    // call and cleaned up at exit.
    SocketLibrary() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~SocketLibrary() { WSACleanup(); }
} socketLibrary;
#else
using Native = int;
using Received = ssize_t;
// Without MSG_NOSIGNAL, sending to a client that has closed would raise SIGPIPE and end the test
// process.
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

Native ToNative(std::intptr_t handle) { return static_cast<Native>(handle); }

constexpr int kWaitLimitMs = 5000;  // longest any single wait may take

// Returns true when the socket is readable, closed or in error. A timeout or a poll failure gives
// false.
bool WaitReadable(Native fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads up to the end of the header block and then the announced body.
std::string ReadHttpRequest(Native fd) {
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted) {
        if (!WaitReadable(fd, kWaitLimitMs)) break;
        const Received got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (wanted == std::string::npos) {
            const std::size_t end = data.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            std::size_t length = 0;
            const std::size_t field = data.find("Content-Length: ");
            if (field != std::string::npos && field < end) {
                // Only the exact spelling "Content-Length: " inside the header counts, and the 16
                // skips past it.
                length = std::strtoul(data.c_str() + field + 16, nullptr, 10);
            }
            wanted = end + 4 + length;
        }
    }
    return data;
}

}  // namespace

ScriptStep ReadRequest() { return {ScriptStep::Kind::kReadRequest, {}, 0}; }
ScriptStep Send(std::string bytes) { return {ScriptStep::Kind::kSend, std::move(bytes), 0}; }
// A trickle is a send that pauses after each single byte.
ScriptStep Trickle(std::string bytes, int pauseMs) { return {ScriptStep::Kind::kSend, std::move(bytes), pauseMs}; }
ScriptStep Pause(int milliseconds) { return {ScriptStep::Kind::kPause, {}, milliseconds}; }
ScriptStep Close() { return {ScriptStep::Kind::kClose, {}, 0}; }
ScriptStep Reset() { return {ScriptStep::Kind::kReset, {}, 0}; }

ScriptedServer::ScriptedServer(std::vector<ScriptStep> script, int connections)
    : script_(std::move(script)), connections_(connections) {
    const Native listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == static_cast<Native>(-1)) throw std::runtime_error("socket");
    listener_ = static_cast<std::intptr_t>(listener);
#ifndef _WIN32
    // (On Windows this would let another program take the port over.)
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    // A zeroed port asks the system for a free one, which getsockname then reports.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        throw std::runtime_error("bind/listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, after `port_` and the listener are set, because Serve reads them.
    thread_ = std::thread([this] { Serve(); });
}

// The listener is closed only after the thread has joined, since Serve keeps polling it until
// then.
ScriptedServer::~ScriptedServer() {
    stop_ = true;
    Join();
    close(ToNative(listener_));
}

void ScriptedServer::Join() {
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedServer::Serve() {
    // The whole serve loop is bounded at 20 seconds, so a test whose client never connects still
    // ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kWaitLimitMs);
    for (int served = 0; served < connections_;) {
        if (stop_ || std::chrono::steady_clock::now() > deadline) return;
        // Short 20 ms polls let `stop_` and the deadline be checked between waits.
        if (!WaitReadable(ToNative(listener_), 20)) continue;
        const Native fd = ::accept(ToNative(listener_), nullptr, nullptr);
        // A failed accept does not count toward `connections_`.
        if (fd == static_cast<Native>(-1)) continue;
        ++accepted_;
        Play(static_cast<std::intptr_t>(fd));
        ++served;
    }
}

void ScriptedServer::Play(std::intptr_t handle) {
    const Native fd = ToNative(handle);
    bool open = true;
    for (const ScriptStep& step : script_) {
        switch (step.kind) {
            case ScriptStep::Kind::kReadRequest: {
                std::string request = ReadHttpRequest(fd);
                std::lock_guard<std::mutex> lock(mutex_);
                received_ += request;
                break;
            }
            case ScriptStep::Kind::kSend:
                if (step.milliseconds > 0) {
                    for (char c : step.bytes) {
                        if (::send(fd, &c, 1, kNoSignal) != 1) break;
                        SleepMs(step.milliseconds);
                    }
                } else {
                    std::size_t done = 0;
                    while (done < step.bytes.size()) {
                        const auto sent = ::send(fd, step.bytes.data() + done, static_cast<int>(step.bytes.size() - done), kNoSignal);
                        if (sent <= 0) break;
                        done += static_cast<std::size_t>(sent);
                    }
                }
                break;
            case ScriptStep::Kind::kPause:
                // Sliced so that a destructor never waits out a long pause.
                for (int waited = 0; waited < step.milliseconds && !stop_; waited += 10) SleepMs(10);
                break;
            case ScriptStep::Kind::kClose:
                close(fd);
                open = false;
                break;
            case ScriptStep::Kind::kReset: {
                // Lingering on with a zero timeout makes close send a reset instead of a normal
                // shutdown.
                linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
                close(fd);
                open = false;
                break;
            }
        }
        // After a close or a reset, the socket is gone, so the remaining steps and the final close
        // are skipped.
        if (!open) return;
    }
    close(fd);
}

RefusedPort::RefusedPort() {
    // The socket is bound but never listens, so connecting to `port_` is refused, and holding it
    // keeps other sockets from taking the port.
    const Native s = ::socket(AF_INET, SOCK_STREAM, 0);
    socket_ = static_cast<std::intptr_t>(s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s == static_cast<Native>(-1) || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("bind on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

RefusedPort::~RefusedPort() { close(ToNative(socket_)); }

}  // namespace orvek::testing
