#include "orvek-sim/sim_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvek::sim {
namespace {

using Clock = std::chrono::steady_clock;

// As much as the library itself keeps of a header: a longer one is passed on
// for the library to refuse.
constexpr std::size_t kLookBytes = 8 * 1024;
// Beyond this many incomplete headers (or connections waiting for room in
// the server), new connections wait in the backlog. Slow clients by the
// thousand must not keep a well-behaved one out: each costs a descriptor
// and a place in the poll, nothing more, and is dropped at the header
// time-out.
constexpr std::size_t kMaxPending = 16384;
// How soon a connection waiting for room is offered again.
constexpr auto kRoomRetry = std::chrono::milliseconds(5);

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A plain decimal number, or nothing ("-1", "abc", "+5", "0x10" and a
// number beyond 64 bits are no lengths).
bool ReadLength(std::string_view text, std::uint64_t* value) {
    if (text.empty()) return false;
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (number > (UINT64_MAX - digit) / 10) return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

}  // namespace

std::size_t HeaderEnd(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return std::string_view::npos;
}

HeaderScreen ScreenHeader(std::string_view header, std::uint64_t maxBody) {
    HeaderScreen screen;
    std::size_t lineEnd = header.find('\n');
    const std::string_view requestLine = Trimmed(header.substr(0, lineEnd));
    const std::size_t space = requestLine.find(' ');
    screen.method = std::string(requestLine.substr(0, space));
    if (space != std::string_view::npos) {
        const std::string_view rest = requestLine.substr(space + 1);
        // The path alone, as the library hands it to the server.
        const std::string_view target = rest.substr(0, rest.find(' '));
        screen.target = std::string(target.substr(0, target.find('?')));
    }

    int lengths = 0;
    bool malformed = false;
    bool tooLarge = false;
    static constexpr std::string_view kName = "Content-Length";
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 1;
        lineEnd = header.find('\n', start);
        const std::string_view line = header.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon != kName.size() || strncasecmp(line.data(), kName.data(), kName.size()) != 0) continue;
        ++lengths;
        std::uint64_t value = 0;
        if (!ReadLength(Trimmed(line.substr(colon + 1)), &value)) {
            malformed = true;
        } else if (value > maxBody) {
            tooLarge = true;
        }
    }
    // Two lengths for one body: which one a server believes decides where
    // the next request starts, so neither is.
    if (malformed || lengths > 1) {
        screen.status = 400;
    } else if (tooLarge) {
        screen.status = 413;
    }
    return screen;
}

ConnectionGate::ConnectionGate(int listener, std::uint64_t maxBody, std::chrono::milliseconds headerTime,
                               HandOver handOver, Refused refused)
    : listener_(listener),
      maxBody_(maxBody),
      headerTime_(headerTime),
      handOver_(std::move(handOver)),
      refused_(std::move(refused)) {}

ConnectionGate::~ConnectionGate() { Stop(); }

bool ConnectionGate::Start() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK) != 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ConnectionGate::Stop() {
    if (thread_.joinable()) {
        const char stop = 's';
        (void)!write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (const Pending& pending : pending_) close(pending.connection.fd);
    pending_.clear();
    for (int& fd : wake_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void ConnectionGate::Accept() {
    for (;;) {
        Pending pending{};
        pending.connection.addressLength = sizeof pending.connection.address;
        pending.connection.fd = accept4(listener_, reinterpret_cast<sockaddr*>(&pending.connection.address),
                                        &pending.connection.addressLength, SOCK_CLOEXEC);
        if (pending.connection.fd < 0) return;  // none left, or a failed one the client will see
        pending.deadline = Clock::now() + headerTime_;
        if (Look(pending)) continue;
        pending_.push_back(pending);
        if (pending_.size() >= kMaxPending) return;
    }
}

bool ConnectionGate::Look(Pending& pending) {
    const int fd = pending.connection.fd;
    char bytes[kLookBytes + 1];
    const ssize_t n = recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n <= 0) {  // gone before it said anything: nothing to answer
        close(fd);
        return true;
    }
    const std::string_view seen(bytes, static_cast<std::size_t>(n));
    const std::size_t end = HeaderEnd(seen);
    if (end == std::string_view::npos && seen.size() <= kLookBytes) {
        // More to come: be woken only when more than this has arrived, so
        // that what waits unread does not wake the loop again and again.
        const int more = static_cast<int>(n) + 1;
        setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &more, sizeof more);
        pending.lowered = true;
        return false;
    }
    const HeaderScreen screen =
        end == std::string_view::npos ? HeaderScreen{} : ScreenHeader(seen.substr(0, end), maxBody_);
    if (screen.status == 0) return Pass(pending);
    const std::string answer = refused_(pending.connection, screen);
    // Take in what has come, so that closing does not reset the connection
    // under the answer before the client has read it.
    while (recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
    }
    (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
    close(fd);
    return true;
}

bool ConnectionGate::Pass(Pending& pending) {
    if (pending.lowered) {
        const int one = 1;  // the library waits for single bytes again
        setsockopt(pending.connection.fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
        pending.lowered = false;
    }
    if (handOver_(pending.connection)) return true;
    pending.waiting = true;
    return false;
}

void ConnectionGate::Run() {
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = Clock::now();
        fds.assign({{wake_[0], POLLIN, 0}, {pending_.size() < kMaxPending ? listener_ : -1, POLLIN, 0}});
        auto wakeAt = now + std::chrono::seconds(1);
        for (const Pending& pending : pending_) {
            wakeAt = std::min(wakeAt, pending.deadline);
            // One waiting for room is asked about again soon, not when it
            // is readable (which it stays).
            if (pending.waiting) wakeAt = std::min(wakeAt, now + kRoomRetry);
            fds.push_back({pending.waiting ? -1 : pending.connection.fd, POLLIN | POLLRDHUP, 0});
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0))) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;

        const auto later = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            Pending& pending = pending_[i];
            const short events = fds[i + 2].revents;
            bool done = false;
            if (pending.waiting) {
                done = handOver_(pending.connection);
                if (!done && pending.deadline <= later) {  // no room all this time: given up
                    close(pending.connection.fd);
                    done = true;
                }
            } else {
                if (events != 0) done = Look(pending);
                // A client that stopped sending mid-header: the library
                // reads what there is and answers it.
                if (!done && !pending.waiting && (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0) done = Pass(pending);
                // One that sent no whole header within the time-out is dropped.
                if (!done && !pending.waiting && pending.deadline <= later) {
                    close(pending.connection.fd);
                    done = true;
                }
            }
            if (!done) pending_[kept++] = pending;
        }
        pending_.resize(kept);
        if (fds[1].revents != 0) Accept();
    }
}

}  // namespace orvek::sim
