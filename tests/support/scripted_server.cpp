#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace orvek::testing {
namespace {

constexpr int kWaitLimitMs = 5000;  // longest any single wait may take

bool WaitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads up to the end of the header block and then the announced body.
std::string ReadHttpRequest(int fd) {
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted) {
        if (!WaitReadable(fd, kWaitLimitMs)) break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (wanted == std::string::npos) {
            const std::size_t end = data.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            std::size_t length = 0;
            const std::size_t field = data.find("Content-Length: ");
            if (field != std::string::npos && field < end) {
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
ScriptStep Trickle(std::string bytes, int pauseMs) { return {ScriptStep::Kind::kSend, std::move(bytes), pauseMs}; }
ScriptStep Pause(int milliseconds) { return {ScriptStep::Kind::kPause, {}, milliseconds}; }
ScriptStep Close() { return {ScriptStep::Kind::kClose, {}, 0}; }
ScriptStep Reset() { return {ScriptStep::Kind::kReset, {}, 0}; }

ScriptedServer::ScriptedServer(std::vector<ScriptStep> script, int connections)
    : script_(std::move(script)), connections_(connections) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind/listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    Join();
    ::close(listener_);
}

void ScriptedServer::Join() {
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedServer::Serve() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kWaitLimitMs);
    for (int served = 0; served < connections_;) {
        if (stop_ || std::chrono::steady_clock::now() > deadline) return;
        if (!WaitReadable(listener_, 20)) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        ++accepted_;
        Play(fd);
        ++served;
    }
}

void ScriptedServer::Play(int fd) {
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
                        if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
                        SleepMs(step.milliseconds);
                    }
                } else {
                    std::size_t done = 0;
                    while (done < step.bytes.size()) {
                        const ssize_t sent = ::send(fd, step.bytes.data() + done, step.bytes.size() - done, MSG_NOSIGNAL);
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
                ::close(fd);
                open = false;
                break;
            case ScriptStep::Kind::kReset: {
                linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(fd);
                open = false;
                break;
            }
        }
        if (!open) return;
    }
    ::close(fd);
}

RefusedPort::RefusedPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("bind on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

RefusedPort::~RefusedPort() { ::close(socket_); }

}  // namespace orvek::testing
