// The HTTP/1.0 exchange worker: it takes a request, reports every stage
// and keeps the response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace orvek {

// Stage codes, delivered one at a time through ExchangeRecord::notify.
inline constexpr int PROGRESS_CONNECTING = 0;
inline constexpr int PROGRESS_SENDING_HEADER = 1;
inline constexpr int PROGRESS_SENDING_BODY = 2;
inline constexpr int PROGRESS_RECEIVING_HEADER = 11;
inline constexpr int PROGRESS_RECEIVING_BODY = 12;
inline constexpr int PROGRESS_COMPLETE = 100;
inline constexpr int PROGRESS_BAD_STATUS = 21;
inline constexpr int PROGRESS_NO_SOCKET = -100;
inline constexpr int PROGRESS_SETUP_FAILED = -103;
inline constexpr int PROGRESS_CONNECT_FAILED = -120;

// Whether `code` ends an exchange (no further stage follows it).
constexpr bool IsFinalProgress(int code) {
    return code < 0 || code == PROGRESS_BAD_STATUS || code == PROGRESS_COMPLETE;
}

// Stage texts, code page 936, exactly as they are logged.
namespace stage_text {
inline constexpr char kConnecting[] = "\xc1\xac\xbd\xd3=>>>%s:%u...";  // 连接=>>>%s:%u...
inline constexpr char kSendingHeader[] = "\xb7\xa2\xcb\xcd=>>>\xc7\xeb\xc7\xf3\xcd\xb7:";  // 发送=>>>请求头:
inline constexpr char kSendingBody[] = "\xb7\xa2\xcb\xcd=>>>POST\xca\xfd\xbe\xdd:";  // 发送=>>>POST数据:
inline constexpr char kReceivingHeader[] =
    "\xbd\xd3\xca\xd5=<<< \xb7\xfe\xce\xf1\xc6\xf7\xcf\xec\xd3\xa6\xcd\xb7:";  // 接收=<<< 服务器响应头:
inline constexpr char kReceivingBody[] =
    "\xbd\xd3\xca\xd5=<<< \xb7\xfe\xce\xf1\xc6\xf7\xcf\xec\xd3\xa6\xca\xb5\xcc\xe5:";  // 接收=<<< 服务器响应实体:
inline constexpr char kComplete[] =
    "\xc7\xeb\xc7\xf3\xcd\xea\xb3\xc9\xa1\xa3\xcf\xec\xd3\xa6\xca\xb5\xcc\xe5:";  // 请求完成。响应实体:
inline constexpr char kBadStatus[] = "\xca\xa7\xb0\xdc\xcf\xec\xd3\xa6\xcd\xb7:";  // 失败响应头:
inline constexpr char kNoSocket[] =
    "\xcc\xd7\xbd\xda\xd7\xd6\xb4\xb4\xbd\xa8\xca\xa7\xb0\xdc\xa1\xa3";  // 套节字创建失败。
inline constexpr char kResolveFailed[] = "\xd3\xf2\xc3\xfb\xbd\xe2\xce\xf6\xca\xa7\xb0\xdc\xa1\xa3";  // 域名解析失败。
inline constexpr char kSetupFailed[] =
    "\xcc\xd7\xbd\xda\xd7\xd6\xc5\xe4\xd6\xc3\xca\xa7\xb0\xdc\xa1\xa3";  // 套节字配置失败。
inline constexpr char kConnectFailed[] = "\xc1\xac\xbd\xd3\xb7\xfe\xce\xf1\xc6\xf7\xca\xa7\xb0\xdc!";  // 连接服务器失败!
}  // namespace stage_text

// The name of a progress code ("PROGRESS_COMPLETE"), or "" for an unknown one.
const char* ProgressName(int code);

// The most response-body bytes that are read, and the limit used when the
// header gives no usable Content-Length.
inline constexpr int RESPONSE_LIMIT = 15999;

inline constexpr std::size_t kHostField = 64;
inline constexpr std::size_t kResponseField = 16000;

// Why a connection could not be made, as the system told it.
enum class FailureCause {
    kNone,
    kRefused,      // nothing listens at that port
    kTimedOut,     // no answer to the connection attempt in time
    kUnreachable,  // no route to the network or host
    kUnresolved,   // the host name has no address
    kOther,
};

// Why the server's bytes stopped coming before the answer was whole: it
// closed the connection, reset it, fell silent for the time-out, or the
// exchange was stopped.
enum class ReadEnd { kNone, kClosed, kReset, kTimedOut, kStopped };

// One stage of an exchange as the worker reports it. The views point into
// the worker's own memory and stay valid only during the callback; the
// worker waits for the callback to return before it goes on.
struct StageEvent {
    int code = 0;
    std::string_view text;  // the stage's text, code page 936, as it is logged
    // What the stage carries: the request header or body about to be sent,
    // the response header (receiving body, bad status) or the response body
    // (complete); empty for the other stages.
    std::string_view content;
    // For a failed resolution or connection: the cause, and the system's
    // own message (UTF-8 or ASCII) where it gives one.
    FailureCause cause = FailureCause::kNone;
    std::string_view detail;
    // Every byte read from the server so far, exactly as it came.
    std::string_view received;
    // For a bad status line or a completed answer: why reading ended, when
    // the server's bytes ran out rather than the answer's own length.
    ReadEnd readEnd = ReadEnd::kNone;
};

// Lets another thread end a running exchange: the worker waits in slices of
// at most 50 ms and looks at the switch after each, so a wait for the
// server ends within one slice, and the worker reports no answer.
class ExchangeStop {
public:
    void Stop() { stopped_.store(true); }
    bool stopped() const { return stopped_.load(); }

private:
    std::atomic<bool> stopped_{false};
};

using ProgressCallback = std::function<void(const StageEvent& stage)>;

// One exchange: the request the worker sends and the response it stores.
// The request texts are strings because a form-encoded body can be far
// longer than any fixed field the platform used; the response fields are
// zero-terminated code page 936 and start all zero, so whatever the worker
// stores is always followed by a terminator.
struct ExchangeRecord {
    ProgressCallback notify;
    std::uint32_t port = 0;
    char host[kHostField] = {};
    std::string requestHeader;
    std::string requestBody;
    char responseHeader[kResponseField] = {};
    char responseBody[kResponseField] = {};
    // Every byte read from the server, in order, as it came.
    std::string responseBytes;
    // Set by whoever may want to stop the exchange; may stay empty.
    std::shared_ptr<ExchangeStop> stop;
    // Set by StartExchange's thread once the exchange is over: from then on
    // another thread may read the record, responseBytes among it.
    std::atomic<bool> finished{false};

    // Aims the record at a server with the request to send; a host longer
    // than its field is cut, keeping the terminator.
    void Aim(std::string_view serverHost, std::uint32_t serverPort, std::string header, std::string body);
};

// Time limits of one exchange; tests shorten them.
struct ExchangeLimits {
    int connectTimeoutMs = 40000;  // for the connection to be established
    int ioTimeoutMs = 30000;       // for each send and each receive
};

// Performs one exchange on the calling thread and reports every stage
// through record.notify. Returns the number of body bytes stored after a
// completed exchange, or the final (negative or 21) progress code.
int RunExchange(ExchangeRecord& record, const ExchangeLimits& limits = {});

// Starts RunExchange on a new detached thread. The thread holds a share of
// the record, so the record outlives a dialog that closes mid-exchange.
// Returns false when no thread could be started (no stage will come).
bool StartExchange(std::shared_ptr<ExchangeRecord> record, ExchangeLimits limits = {});

// Brings the platform's socket library up and down (Winsock); no-ops where
// sockets need no start-up. SocketLibraryStartup returns false on failure.
bool SocketLibraryStartup();
void SocketLibraryCleanup();

}  // namespace orvek
