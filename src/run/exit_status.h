// Exit statuses of the command line, and of anything else that reports a
// run as one number.
#pragma once

namespace orvek {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitPlatformFailure = 1;   // the platform refused, or an expectation failed
inline constexpr int kExitTransportFailure = 2;  // no answer, or an answer without a result code
inline constexpr int kExitUsage = 64;            // bad command line or input: nothing was sent

// The graver of two statuses of one run.
constexpr int WorseExit(int a, int b) {
    const auto rank = [](int status) { return status == kExitUsage ? 3 : status; };
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace orvek
