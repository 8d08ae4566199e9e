// The exit statuses of every qrxnl command, one scheme for scripts.
#pragma once

namespace qrx::tool::exit_status {

inline constexpr int kSuccess = 0;
inline constexpr int kNotFound = 1;   // no such file, message, string or resource; an absent message
inline constexpr int kMalformed = 2;  // the input is not what it should be (a source error, a bad file)
inline constexpr int kFailure = 3;    // any other failure: the system, a write, the library
inline constexpr int kUsage = 64;     // the command line itself is wrong

inline constexpr const char* kSummary =
    "Exit status: 0 success, 1 not found or absent, 2 malformed input, 3 other failure, 64 usage.";

}  // namespace qrx::tool::exit_status
