// The exit statuses of the qrxnl commands, one scheme for scripts; each
// command's --help names the ones it gives.
#pragma once

namespace qrx::tool::exit_status {

inline constexpr int kSuccess = 0;
inline constexpr int kNotFound = 1;   // no such file, message, string, resource or entry; an absent message
inline constexpr int kMalformed = 2;  // the input is not what it should be (a source error, a bad file, a bad value)
inline constexpr int kFailure = 3;    // any other failure: the system, a write, the library
inline constexpr int kUsage = 64;     // the command line itself is wrong

inline constexpr const char* kSummary =
    "Exit status: 0 success, 1 not found or absent, 2 malformed input, 3 other failure, 64 usage.\n"
    "Each command's --help lists the statuses it gives; run exits with its program's own code.";

}  // namespace qrx::tool::exit_status
