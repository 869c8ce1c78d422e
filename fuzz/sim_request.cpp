// orvek-sim's request decoding and rules on anything a client may send.
#include <cstdint>
#include <string>
#include <variant>

#include "orvek-sim/sim_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kCommands[] = {"", "RirTransnv", "RirScannv", "RirXbagnv", "RirTrans", "RirScan",
                                            "RirXbag", "Other"};
    // The low three bits of the first byte pick the command, bit 3 the method and bit 4
    // verification: 0x19 gives "RirTransnv", GET and verification on; the rest of the input is the
    // body.
    const char* command = kCommands[data[0] & 7];
    const char* method = (data[0] & 8) != 0 ? "GET" : "POST";
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto read = orvek::ReadSignedRequest(method, "/cgi-bin/Orvek.dll", command, body);
    const orvek::SignedRequest* request = read ? &*read : nullptr;
    // Input that the reader refuses ends the run without a check.
    if (request == nullptr) return 0;
    orvek::sim::SimOptions options;
    options.verify = (data[0] & 16) != 0;  // without the check, the rules themselves get exercised
    orvek::sim::Platform platform(options);
    const orvek::sim::Answer answer = platform.Handle(*request);
    // Each request the reader accepts must get an answer body that is not empty and at most 100000
    // bytes long.
    if (answer.body.empty() || answer.body.size() > 100000) __builtin_trap();
    return 0;
}
