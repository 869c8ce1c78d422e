/*
 * Runs one HTTP exchange from a record. RunExchange opens a socket, resolves the host, switches
 * the socket to non-blocking mode, connects, and sends the request header and then the body. It
 * then hands the socket to ReceiveResponse, which feeds each received byte both into
 * record.responseBytes and into a ResponseReader that fills the fixed header and body fields.
 * Every stage goes out through Report to record.notify, and each early failure returns its
 * negative progress code right after its report. StartExchange runs the same path on a detached
 * thread that shares ownership of the record and sets finished when it returns.
 */
#include "transport/exchange.h"

#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "codec/codec.h"
#include "transport/exchange_detail.h"
#include "transport/response_reader.h"
#include "transport/socket_io.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace orvek {
namespace {

// "连接=>>>" (8 bytes), a host of up to 63 bytes, ':', ten digits, "...".
constexpr std::size_t kConnectingText = 8 + (kHostField - 1) + 1 + 10 + 3 + 1;

void Report(ExchangeRecord& record, int code, std::string_view text, std::string_view content = {},
            FailureCause cause = FailureCause::kNone, std::string_view detail = {}, ReadEnd readEnd = ReadEnd::kNone) {
    // Every event also carries all bytes received so far; with no notify set, stages are skipped
    // without effect.
    if (record.notify) record.notify(StageEvent{code, text, content, cause, detail, record.responseBytes, readEnd});
}

}  // namespace

const char* ProgressName(int code) {
    switch (code) {
        case PROGRESS_CONNECTING: return "PROGRESS_CONNECTING";
        case PROGRESS_SENDING_HEADER: return "PROGRESS_SENDING_HEADER";
        case PROGRESS_SENDING_BODY: return "PROGRESS_SENDING_BODY";
        case PROGRESS_RECEIVING_HEADER: return "PROGRESS_RECEIVING_HEADER";
        case PROGRESS_RECEIVING_BODY: return "PROGRESS_RECEIVING_BODY";
        case PROGRESS_COMPLETE: return "PROGRESS_COMPLETE";
        case PROGRESS_BAD_STATUS: return "PROGRESS_BAD_STATUS";
        case PROGRESS_NO_SOCKET: return "PROGRESS_NO_SOCKET";
        case PROGRESS_SETUP_FAILED: return "PROGRESS_SETUP_FAILED";
        case PROGRESS_CONNECT_FAILED: return "PROGRESS_CONNECT_FAILED";
        // Unknown codes yield an empty string rather than null, so the result can be printed
        // directly.
        default: return "";
    }
}

int ReceiveResponse(ExchangeRecord& record, net::Socket& socket) {
    // One byte per receive, so that no body byte is taken with the header.
    ResponseReader reader(record.responseHeader, record.responseBody);
    std::string& raw = record.responseBytes;
    // Reads while the reader stays in this phase. If the socket runs out first (close, reset,
    // time-out or stop), EndPhase closes the phase as a server close would, so the next readPhase
    // call starts in a later phase.
    const auto readPhase = [&](ResponseReader::Phase phase) {
        char byte;
        while (reader.phase() == phase && socket.ReceiveByte(&byte)) {
            raw.push_back(byte);
            reader.Take(byte);
        }
        if (reader.phase() == phase) reader.EndPhase();
    };
    readPhase(ResponseReader::Phase::kStatusLine);
    // Only the status line can fail the exchange; a cut-off header block or body still ends as
    // complete.
    if (reader.phase() == ResponseReader::Phase::kBadStatus) {
        Report(record, PROGRESS_BAD_STATUS, stage_text::kBadStatus, record.responseHeader, FailureCause::kNone, {},
               socket.readEnd());
        // On this path the socket is closed by its destructor, and RunExchange maps -1 to
        // PROGRESS_BAD_STATUS.
        return -1;
    }
    readPhase(ResponseReader::Phase::kHeaderLines);
    Report(record, PROGRESS_RECEIVING_BODY, stage_text::kReceivingBody, record.responseHeader);
    readPhase(ResponseReader::Phase::kBody);
    return reader.bodySize();
}

int RunExchange(ExchangeRecord& record, const ExchangeLimits& limits) {
    net::Socket socket;
    if (!socket.Open()) {
        Report(record, PROGRESS_NO_SOCKET, stage_text::kNoSocket);
        return PROGRESS_NO_SOCKET;
    }

    // The record's fields are filled by callers; never trust a terminator.
    char host[kHostField + 1] = {};
    std::memcpy(host, record.host, kHostField);

    // Resolution runs before any time-out or stop switch is set, so neither limits nor a stop
    // shortens a slow lookup.
    const auto resolved = net::ResolveIpv4(host);
    if (const Error* error = resolved.failed()) {
        Report(record, PROGRESS_SETUP_FAILED, stage_text::kResolveFailed, {}, FailureCause::kUnresolved, error->reason);
        return PROGRESS_SETUP_FAILED;
    }
    const std::uint32_t address = *resolved;
    // These are set before connecting because Connect's wait checks the stop switch, and the sends
    // and receives use this time-out.
    socket.SetTimeouts(limits.ioTimeoutMs);
    socket.SetStop(record.stop.get());
    // Non-blocking from here to the end: every wait is the socket's own, in
    // slices that see a stop.
    if (!socket.SetNonBlocking(true)) {
        Report(record, PROGRESS_SETUP_FAILED, stage_text::kSetupFailed);
        return PROGRESS_SETUP_FAILED;
    }

    // snprintf cuts the text to the buffer instead of overrunning it.
    char connecting[kConnectingText];
    std::snprintf(connecting, sizeof connecting, stage_text::kConnecting, host,
                  static_cast<unsigned>(record.port));
    Report(record, PROGRESS_CONNECTING, connecting);

    // Only the low 16 bits reach the socket, while the connecting text showed the full value; for
    // example, a port of 65616 connects to 80.
    const FailureCause cause =
        socket.Connect(address, static_cast<std::uint16_t>(record.port & 0xFFFF), limits.connectTimeoutMs);
    if (cause != FailureCause::kNone) {
        Report(record, PROGRESS_CONNECT_FAILED, stage_text::kConnectFailed, {}, cause);
        return PROGRESS_CONNECT_FAILED;
    }

    Report(record, PROGRESS_SENDING_HEADER, stage_text::kSendingHeader, record.requestHeader);
    // SendAll reports no outcome, so the receive stages follow whether or not every byte went out.
    socket.SendAll(record.requestHeader.data(), record.requestHeader.size());
    Report(record, PROGRESS_SENDING_BODY, stage_text::kSendingBody, record.requestBody);
    socket.SendAll(record.requestBody.data(), record.requestBody.size());
    Report(record, PROGRESS_RECEIVING_HEADER, stage_text::kReceivingHeader);

    const int stored = ReceiveResponse(record, socket);
    if (stored < 0) return PROGRESS_BAD_STATUS;
    // This is captured before Close so the completion report can still tell whether the server's
    // bytes ran out.
    const ReadEnd readEnd = socket.readEnd();
    socket.Close();

    Report(record, PROGRESS_COMPLETE, stage_text::kComplete, record.responseBody, FailureCause::kNone, {}, readEnd);
    return stored;
}

bool StartExchange(std::shared_ptr<ExchangeRecord> record, ExchangeLimits limits) {
    try {
        // The lambda holds its own shared_ptr, so the record lives until the exchange ends even
        // after every other owner lets go.
        std::thread([record = std::move(record), limits] {
            RunExchange(*record, limits);
            // This is set only after RunExchange returns, on its failure paths as well as after
            // completion.
            record->finished.store(true);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void ExchangeRecord::Aim(std::string_view serverHost, std::uint32_t serverPort, std::string header,
                         std::string body) {
    // Zeroing first and copying at most 63 bytes keeps the last byte a terminator; a 70-byte host
    // keeps only its first 63.
    std::memset(host, 0, sizeof host);
    serverHost.copy(host, sizeof host - 1);
    port = serverPort;
    requestHeader = std::move(header);
    requestBody = std::move(body);
}

bool SocketLibraryStartup() {
#ifdef _WIN32
    WSADATA data;
    // Requests Winsock version 2.2; any nonzero result counts as failure.
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    return true;
#endif
}

void SocketLibraryCleanup() {
#ifdef _WIN32
    WSACleanup();
#endif
}

}  // namespace orvek
