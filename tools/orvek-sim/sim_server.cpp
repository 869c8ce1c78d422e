/*
 * Serves the simulator over HTTP with libmicrohttpd, but accepts connections itself so a
 * ConnectionGate can screen each request header before the library reads it. Start builds the
 * address, opens the listening socket in Listen, sizes capacity_ from the descriptor limit, and
 * starts a daemon with no listen socket of its own. The gate hands screened connections in while
 * connections_ is below capacity_, and the close notice lowers that count again. HandleRequest
 * runs several times per request: it first allocates a RequestState, then collects body chunks,
 * and finally decodes, asks the Platform, may mutate the answer, logs it and replies.
 */
#include "orvek-sim/sim_server.h"

#include <variant>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "codec/codec.h"
#include "orvek-sim/sim_gate.h"
#include "request/protocol.h"
#include "results/progress_log.h"
#include "results/return_codes.h"

namespace orvek::sim {
namespace {

// Used by both Reply and PlainAnswer, so every answer declares the GBK (code page 936) text the
// platform produces.
constexpr char kBodyType[] = "text/plain; charset=GBK";

// Lives in libmicrohttpd's per-request pointer from the first callback until Completed deletes it.
struct RequestState {
    std::string body;
    // Once set, later chunks are drained but not stored, so the 413 can still be sent after the
    // whole body has been read.
    bool tooLarge = false;
};

// Formats "a.b.c.d:port" or "[v6]:port", with the port turned from network order; a null address
// or another family gives "-".
std::string Peer(const sockaddr* address) {
    if (address == nullptr) return "-";
    char text[INET6_ADDRSTRLEN] = "-";
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        std::string peer = "[";
        peer.append(text).append("]:").append(std::to_string(ntohs(v6->sin6_port)));
        return peer;
    }
    return "-";
}

std::string Peer(MHD_Connection* connection) {
    // The library may give no client address; Peer then logs "-".
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return Peer(info == nullptr ? nullptr : info->client_addr);
}

// Iterator callback: stores the first GET argument's key in the string passed as cls, and MHD_NO
// stops the walk after it. For "/api?QUERY&x=1" the command is "QUERY"; a null key gives "".
MHD_Result FirstArgument(void* cls, MHD_ValueKind, const char* key, const char*) {
    *static_cast<std::string*>(cls) = key == nullptr ? "" : key;
    return MHD_NO;  // only the first
}

const char* StatusText(int status);

// A refusal written straight to the socket, as Reply would have answered it.
std::string PlainAnswer(int status) {
    // The reason comes from StatusText: "413 Payload Too Large\n" loses "413 " and the newline,
    // giving "Payload Too Large", while the body keeps all 22 bytes. The gate only passes 400 or
    // 413 here.
    const std::string body = StatusText(status);
    std::string reason = body.substr(4);
    reason.pop_back();
    return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\nConnection: close\r\nContent-Type: " + kBodyType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& body, const char* extraHeader = nullptr) {
    // MUST_COPY lets the body be a temporary; the response is released right after queueing, which
    // the library allows once it holds the response. A failed creation returns MHD_NO and the
    // connection is closed.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kBodyType);
    if (extraHeader != nullptr) MHD_add_response_header(response, extraHeader, "mutated");
    // The terminals speak HTTP/1.0 and read the status line as such.
    MHD_set_response_options(response, MHD_RF_HTTP_1_0_SERVER, MHD_RO_END);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result Dispatch(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                    const char* uploadData, std::size_t* uploadSize, void** state) {
    // cls is the SimServer registered with MHD_start_daemon; any nonzero result from HandleRequest
    // continues the connection.
    return static_cast<SimServer*>(cls)->HandleRequest(connection, url, method, uploadData, uploadSize, state) != 0
               ? MHD_YES
               : MHD_NO;
}

void ConnectionNotice(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
    // Only close events count, so connections_ falls as connections end and the gate can hand in
    // more.
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) static_cast<SimServer*>(cls)->ConnectionClosed();
}

void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    // Runs however the request ended, including the early 413 and refusals; nulling the pointer
    // keeps a second call from deleting it twice.
    delete static_cast<RequestState*>(*state);
    *state = nullptr;
}

const char* StatusText(int status) {
    switch (status) {
        // Each text ends in a newline because it is also sent as the refusal body; PlainAnswer and
        // RefusedLine strip it where a reason is needed.
        case 400: return "400 Bad Request\n";
        case 404: return "404 Not Found\n";
        case 405: return "405 Method Not Allowed\n";
        case 413: return "413 Payload Too Large\n";
        default: return "error\n";
    }
}

}  // namespace

namespace {

std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds since the epoch modulo 1000 complete the local hh:mm:ss, e.g. 12:03:04.057.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return stamp;
}

// The length of the UTF-8 sequence a byte starts, or 0 when it starts none.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    char escaped[8];
    // Uppercase hex, e.g. ESC becomes the four characters \x1B.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

}  // namespace

// Keeps log lines to printable UTF-8. A byte that starts no complete sequence is escaped on its
// own and scanning resumes at the next byte. C0 controls and DEL are escaped, and so are the two
// bytes of a C1 control.
std::string Printable(std::string_view utf8) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        const std::size_t length = SequenceLength(b);
        // E.g. "\xE4\xB8" at the end: length 3 runs past n, so 0xE4 is escaped; 0xB8 then starts
        // no sequence and is escaped as well.
        bool whole = length != 0 && i + length <= n;
        for (std::size_t k = 1; whole && k < length; ++k) whole = (s[i + k] & 0xC0) == 0x80;
        if (!whole) {
            AppendEscaped(out, b);
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            AppendEscaped(out, b);
            ++i;
        } else if (b == 0xC2 && s[i + 1] < 0xA0) {  // a C1 control character, such as CSI
            AppendEscaped(out, b);
            AppendEscaped(out, s[i + 1]);
            i += 2;
        } else {
            out.append(utf8.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string LogLine(const std::string& peer, ActionKind family, const Answer& answer) {
    // The operation and PID come from the request in GBK, so they are converted and escaped. The
    // meaning comes from the return-code table and is only converted. The signature pair appears
    // only when the platform filled it in for a mismatch.
    const std::string meaning = GbkToUtf8Text(CodeMeaning(family, answer.code));
    std::string line = Stamp() + " " + peer + " " + FamilyCommand(family, false) + " " +
                       Printable(GbkToUtf8Text(answer.operation)) + " PID=" +
                       Printable(GbkToUtf8Text(answer.terminal)) + " " + std::to_string(answer.code) + " " + meaning;
    if (!answer.expectedSignature.empty()) {
        line += " (MD5 received " + Printable(GbkToUtf8Text(answer.receivedSignature)) + ", expected " +
                answer.expectedSignature + ")";
    }
    return line;
}

std::string RefusedLine(const std::string& peer, std::string_view method, std::string_view url, int status) {
    // Method and URL come straight from the client, so both pass through Printable before reaching
    // the log.
    std::string reason = StatusText(status);
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return Stamp() + " " + peer + " " + Printable(method) + " " + Printable(url) + " " + reason;
}

SimServer::SimServer(SimOptions platform, ServerOptions server, RequestLog log)
    : platform_(std::move(platform)), server_(std::move(server)), log_(std::move(log)) {}

SimServer::~SimServer() { Stop(); }

// The listening socket is the simulator's own, so that each header can be
// looked at before the library reads it.
Done SimServer::Listen(const sockaddr_storage& storage) {
    // On failure the Error is built before Stop, so strerror still reads the errno of the failing
    // call. Stop also closes a socket opened before the failure.
    listener_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const socklen_t length = storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || listen(listener_, SOMAXCONN) != 0) {
        Error failed{"cannot serve " + server_.bind + ":" + std::to_string(server_.port) + ": " + std::strerror(errno)};
        Stop();
        return failed;
    }
    // A terminal sends its request at once: a connection is taken when its
    // first bytes are there, so the gate rarely has to wait for them.
    const int seconds = 1;
    setsockopt(listener_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // With port 0 the kernel picks a port; getsockname reads it back into port_.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return {};
}

Done SimServer::Start() {
    sockaddr_storage storage{};
    unsigned flags = MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG | MHD_USE_TURBO;
    if (server_.bind.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(server_.port);
        if (inet_pton(AF_INET6, server_.bind.c_str(), &v6->sin6_addr) != 1) {
            return Error{"not an IP address: " + server_.bind};
        }
        flags |= MHD_USE_IPv6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(server_.port);
        if (inet_pton(AF_INET, server_.bind.c_str(), &v4->sin_addr) != 1) {
            return Error{"not an IP address: " + server_.bind};
        }
    }
    if (Done listening = Listen(storage); !listening) return listening;

    // A threads value of 0 means one thread per hardware thread, and at least 1 because
    // hardware_concurrency may report 0.
    const unsigned threads = server_.threads != 0 ? server_.threads : std::max(1u, std::thread::hardware_concurrency());
    // Connections at once: as many as the descriptors allow, at most
    // kMostConnections (raised to the hard limit when that is low).
    rlimit files{};
    // The soft limit is raised only while it is below both the hard limit and 65536, and at most
    // to the smaller of those.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max && files.rlim_cur < 65536) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const rlim_t descriptors = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    // 128 descriptors are left for the listener, the gate's pipe and the logs: a soft limit of
    // 1024 gives 896 (then capped by kMostConnections), and a limit of 256 or less gives 128. A
    // nonzero connections option can only lower the result.
    capacity_ = static_cast<int>(std::min<rlim_t>(kMostConnections, descriptors > 256 ? descriptors - 128 : 128));
    if (server_.connections != 0) capacity_ = std::min(capacity_, static_cast<int>(server_.connections));
    // 8 KiB of memory per connection: ample for a terminal's request line and
    // headers (the body streams through), too little for a 9,000-byte header
    // line or URI, which are refused.
    daemon_ = MHD_start_daemon(flags | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &Dispatch, this,  //
                               MHD_OPTION_THREAD_POOL_SIZE, threads,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(8 * 1024),
                               // Far above capacity_: the library (0.9.75) can
                               // hang its threads when a connection is added
                               // at its limit, so the gate keeps below it.
                               MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(4 * kMostConnections),
                               MHD_OPTION_CONNECTION_TIMEOUT, 30u,
                               MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr,
                               MHD_OPTION_NOTIFY_CONNECTION, &ConnectionNotice, this,
                               MHD_OPTION_END);
    if (daemon_ == nullptr) {
        Error failed{"cannot start the HTTP server: " + std::string(std::strerror(errno))};
        Stop();
        return failed;
    }
    // Both callbacks run on the gate's thread, not on the daemon's pool.
    gate_ = std::make_unique<ConnectionGate>(
        listener_, kMaxBody, std::chrono::milliseconds(server_.headerTimeoutMs),
        [this](const ConnectionGate::Connection& connection) {
            // Returning false makes the gate hold the connection and offer it again shortly,
            // without accepting more meanwhile.
            if (connections_.load() >= capacity_) return false;
            // The library closes the socket itself when it cannot take it.
            if (MHD_add_connection(daemon_, connection.fd, reinterpret_cast<const sockaddr*>(&connection.address),
                                   connection.addressLength) == MHD_YES) {
                connections_.fetch_add(1);
            }
            // True even when MHD_add_connection fails, because the library has then closed the
            // descriptor and the gate must not keep it.
            return true;
        },
        [this](const ConnectionGate::Connection& connection, const HeaderScreen& screen) {
            if (log_) {
                log_(RefusedLine(Peer(reinterpret_cast<const sockaddr*>(&connection.address)), screen.method,
                                 screen.target, screen.status));
            }
            return PlainAnswer(screen.status);
        });
    if (!gate_->Start()) {
        Error failed{"cannot start the connection gate: " + std::string(std::strerror(errno))};
        Stop();
        return failed;
    }
    return {};
}

void SimServer::Stop() {
    gate_.reset();  // first: it hands connections to the daemon
    // Stopping the daemon closes the connections it holds; the listener is closed only after the
    // gate, which polls it, has stopped. Reset handles make a second Stop, e.g. from the
    // destructor, do nothing.
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
}

int SimServer::HandleRequest(MHD_Connection* connection, const char* url, const char* method, const char* uploadData,
                             std::size_t* uploadSize, void** state) {
    // The first call for a request carries only headers; returning MHD_YES with the state set asks
    // the library for the body.
    if (*state == nullptr) {
        // The gate has refused every Content-Length that is malformed,
        // repeated or too large; a body without one is counted as it comes.
        *state = new RequestState;
        return MHD_YES;
    }
    auto* request = static_cast<RequestState*>(*state);
    if (*uploadSize != 0) {
        // Setting *uploadSize to 0 tells the library the chunk was consumed, so it keeps sending;
        // an oversized body is read to its end and then refused.
        if (request->body.size() + *uploadSize > kMaxBody) {
            request->tooLarge = true;
        } else {
            request->body.append(uploadData, *uploadSize);
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    // A call with no upload data marks the end of the body.
    if (request->tooLarge) {
        if (log_) log_(RefusedLine(Peer(connection), method, url, 413));
        return Reply(connection, 413, StatusText(413));
    }

    std::string command;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &FirstArgument, &command);
    const auto read = ReadSignedRequest(method, url, command, request->body);
    if (const auto* refusal = read.failed()) {
        if (log_) log_(RefusedLine(Peer(connection), method, url, refusal->code));
        // The reader's refusal code is used directly as the HTTP status and matched to a
        // StatusText body.
        return Reply(connection, static_cast<unsigned>(refusal->code), StatusText(refusal->code));
    }
    const SignedRequest& signedRequest = (*read);

    Answer answer = platform_.Handle(signedRequest);
    // The delay holds this pool thread for the whole wait.
    if (server_.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(server_.delayMs));
    const char* extraHeader = nullptr;
    // Only answers the mutation Touches are changed. Code and line kinds go to Change, and the log
    // below then shows the changed answer.
    if (server_.mutation && server_.mutation->Touches(signedRequest.family, answer)) {
        switch (server_.mutation->kind) {
            case Mutation::Kind::kExtraHeader: extraHeader = Mutation::kHeader; break;
            case Mutation::Kind::kLate: std::this_thread::sleep_for(std::chrono::milliseconds(Mutation::kLateMs)); break;
            case Mutation::Kind::kNoAnswer: return MHD_NO;  // libmicrohttpd closes the connection unanswered
            default: server_.mutation->Change(answer); break;
        }
    }
    if (log_) log_(LogLine(Peer(connection), signedRequest.family, answer));
    // Always 200: the platform's own return code is carried in the body.
    return Reply(connection, MHD_HTTP_OK, answer.body, extraHeader);
}

}  // namespace orvek::sim
