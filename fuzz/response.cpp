// The worker's response reading, fed from a socket pair: whatever arrives,
// both fields stay terminated and the body within its limit.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "transport/exchange_detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(ends[1], SHUT_WR);
    });
    auto record = std::make_unique<orvek::ExchangeRecord>();
    int stages = 0;
    record->notify = [&](const orvek::StageEvent& stage) {
        ++stages;
        // What the stage carries is the header stored so far, never more.
        if (stage.content.size() >= orvek::kResponseField) __builtin_trap();
    };
    orvek::net::Socket socket;
    socket.Adopt(ends[0]);
    socket.SetTimeouts(2000);
    socket.SetNonBlocking(true);
    const int stored = orvek::ReceiveResponse(*record, socket);
    socket.Close();  // a writer still sending gets an error and stops
    writer.join();
    close(ends[1]);
    if (stages != 1) __builtin_trap();
    if (stored > orvek::RESPONSE_LIMIT) __builtin_trap();
    if (record->responseHeader[orvek::kResponseField - 1] != '\0') __builtin_trap();
    if (stored >= 0 && record->responseBody[stored] != '\0') __builtin_trap();
    return 0;
}
