// orvek-sim under abuse: limits, long lines, slow clients. Loopback only,
// every loop bounded in count and time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/exchange.h"
#include "result_text.h"
#include "loopback_record.h"
#include "orvek-sim/sim_server.h"

namespace {

using namespace orvek;
using namespace orvek::sim;

// Each test gets a fresh loopback simulator started in SetUp. StatusOf sends one request through
// the program's own exchange path and hands back the status line.
class Abuse : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // An ASSERT in SetUp stops the test before any request if the simulator cannot start.
        ASSERT_TRUE(Succeeded(server_.Start(), error)) << error;
    }
    // Sends `request` and returns what the worker read of the status line.
    std::string StatusOf(const std::string& request) {
        auto record = orvek::testing::LoopbackRecord(server_.port(), request);
        ExchangeLimits limits;
        // A 5 s I/O limit bounds each exchange.
        limits.ioTimeoutMs = 5000;
        RunExchange(*record, limits);
        const std::string header = record->responseHeader;
        // Everything up to the first carriage return; a header without one is returned whole.
        return header.substr(0, header.find('\r'));
    }
    // Bound to the loopback address; the tests read its port through port().
    SimServer server_{{}, ServerOptions{"127.0.0.1", 0, 0, 2}, {}};
};

// An HTTP/1.0 POST with Host, an optional extra header line that must end in CRLF, and a
// Content-Length matching the body.
std::string Post(const std::string& target, const std::string& body, const std::string& extraHeader = "") {
    return "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeader + "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(Abuse, BodyLimitIsExact) {
    // One byte over kMaxBody gets 413 and exactly kMaxBody gets 200, so the limit is inclusive.
    EXPECT_EQ(StatusOf(Post("/cgi-bin/Orvek.dll?RirTrans", std::string(kMaxBody + 1, 'x'))).substr(0, 12),
              "HTTP/1.0 413");
    EXPECT_EQ(StatusOf(Post("/cgi-bin/Orvek.dll?RirTrans", std::string(kMaxBody, 'x'))), "HTTP/1.0 200 OK");
}

TEST_F(Abuse, LongHeaderLineAndLongUriAreRefused) {
    // A 9,000-byte header line gets 431 and a 9,000-byte query gets 414. Both refusals say
    // HTTP/1.1 while normal answers say HTTP/1.0.
    const std::string header =
        StatusOf(Post("/cgi-bin/Orvek.dll?RirTrans", "x", "X-Long: " + std::string(9000, 'a') + "\r\n"));
    EXPECT_EQ(header.substr(0, 12), "HTTP/1.1 431") << header;
    const std::string uri = StatusOf(Post("/cgi-bin/Orvek.dll?" + std::string(9000, 'u'), "x"));
    EXPECT_EQ(uri.substr(0, 12), "HTTP/1.1 414") << uri;
    // And the server goes on answering.
    EXPECT_EQ(StatusOf(Post("/cgi-bin/Orvek.dll?RirTrans", "x")), "HTTP/1.0 200 OK");
}

TEST_F(Abuse, AHeaderInPiecesIsJudgedWhole) {
    // The bad length arrives in the last piece; the answer is still one clean 400.
    const std::string request = "POST /cgi-bin/Orvek.dll?RirTrans HTTP/1.0\r\nContent-Length: -1\r\n\r\nx";
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // A 5 s receive timeout bounds the read loop if the server never closes.
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_.port());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // 7-byte pieces 5 ms apart, so the header reaches the server over several reads.
    for (std::size_t at = 0; at < request.size(); at += 7) {
        send(fd, request.data() + at, std::min<std::size_t>(7, request.size() - at), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string answer;
    char buffer[1024];
    // Reads until the server closes, an error occurs or the timeout fires.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.0 400") << answer;
    // No second status line: the pieces were not answered one by one.
    EXPECT_EQ(answer.find("HTTP/", 1), std::string::npos) << answer;
    // A header broken off half-way costs the server nothing.
    const int half = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(half, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Only the first 20 bytes, then the write side is shut, leaving a header that can never
    // complete.
    send(half, request.data(), 20, MSG_NOSIGNAL);
    shutdown(half, SHUT_WR);
    // A normal request must still get 200 while that half-header connection is open.
    EXPECT_EQ(StatusOf(Post("/cgi-bin/Orvek.dll?RirTrans", "x")), "HTTP/1.0 200 OK");
    close(half);
}

// Thousands of clients sending a byte a second: a well-behaved one is still
// answered at once. Each slow client costs the test and the simulator (in
// this process) a descriptor apiece.
TEST_F(Abuse, SlowClientsDoNotStopAProbe) {
    // Each slow client holds a descriptor at both ends in this process, so the hard limit must
    // allow 2 * 2,000 plus 200 spare. The soft limit is then raised to it.
    constexpr int kSlowClients = 2000;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2 * kSlowClients + 200) {
        GTEST_SKIP() << "this system allows " << limit.rlim_max << " descriptors, fewer than the test needs";
    }
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> sockets;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_.port());
    // All 2,000 connections are opened before any byte is sent.
    for (int i = 0; i < kSlowClients; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets.push_back(fd);
    }
    const std::string start = "POST /cgi-bin/Orvek.dll?RirTrans HTTP/1.0\r\nContent-Length: 100\r\nX-Slow: ";
    for (int second = 0; second < 3; ++second) {
        // In round `second` every slow client sends byte number `second` of the request start, so
        // each header grows by one byte a round and never completes.
        for (int fd : sockets) send(fd, start.data() + std::min<std::size_t>(second, start.size() - 1), 1, MSG_NOSIGNAL);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(StatusOf(Post("/cgi-bin/Orvek.dll?RirTrans", "x")), "HTTP/1.0 200 OK");
        // The probe must be answered in under a second despite the 2,000 open headers.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "second " << second;
        // The one-second sleep sets the pace of one byte a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    for (int fd : sockets) close(fd);
}

TEST(AbuseHeaderTime, AClientWithoutAWholeHeaderIsDroppedAtTheTimeOut) {
    ServerOptions options{"127.0.0.1", 0, 0, 2};
    // With 300 ms allowed for a whole header, a client that has sent a single byte must be dropped
    // well within the 4 s bound checked below.
    options.headerTimeoutMs = 300;
    SimServer server({}, options, {});
    std::string error;
    ASSERT_TRUE(Succeeded(server.Start(), error)) << error;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, "P", 1, MSG_NOSIGNAL), 1);
    timeval wait{5, 0};  // bounded: far beyond the time-out
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    const auto before = std::chrono::steady_clock::now();
    // Dropped by the simulator, nothing said: closed, or reset since the
    // byte it looked at was never read.
    const ssize_t got = recv(fd, &byte, 1, 0);
    // Either an orderly close (0) or ECONNRESET counts; the 5 s receive timeout would show as -1
    // with another errno.
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    close(fd);
}

}  // namespace
