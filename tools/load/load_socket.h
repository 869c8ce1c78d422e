// The socket operations of the load engine, non-blocking and many at once,
// over POSIX sockets or Winsock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvek::load::sockets {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Why a connection failed, as far as the system tells.
enum class Failure { kNone, kRefused, kReset, kOther };

// Starts the socket library where one has to be started; false if it cannot.
bool Startup();

// A non-blocking IPv4 stream socket, or kNoHandle.
Handle Open();
void Close(Handle handle);

// Starts a connection. kNone with `*pending` set while it is under way;
// otherwise the failure.
Failure Connect(Handle handle, std::uint32_t addressBe, std::uint16_t port, bool* pending);
// Once the socket is writable after Connect: kNone when the connection stands.
Failure ConnectOutcome(Handle handle);

// Bytes sent (0 when the socket cannot take any now), or -1 on a failure.
long Send(Handle handle, const char* data, std::size_t length, Failure* failure);

enum class Received { kData, kClosed, kWouldBlock, kFailed };
// Reads what is there into `buffer`; `*count` bytes on kData.
Received Receive(Handle handle, char* buffer, std::size_t capacity, std::size_t* count, Failure* failure);

struct Watch {
    Handle handle = kNoHandle;
    bool write = false;  // wait until writable (connecting, sending), else readable
    bool ready = false;  // set by Wait: the socket can go on (or has failed)
};
// Waits up to `timeoutMs` until one of `watches` is ready; marks them.
void Wait(std::vector<Watch>& watches, int timeoutMs);

// The CPU time this process has used, user and system, in seconds.
double ProcessCpuSeconds();

// Raises the number of descriptors this process may hold as far as the
// system allows; the number it may hold now, or -1 where there is no such
// limit (Winsock).
long RaiseDescriptorLimit();

}  // namespace orvek::load::sockets
