// How qrxnl run tells how a program ended: its exit status, a line for a
// person on standard error, and a record for a script (--json).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/qrxnl/isolated_run.h"

namespace qrx::tool::run_status {

inline constexpr int kTrapBase = 128;       // + the trap number
inline constexpr int kRecordNotWritten = 3;  // --json-file could not be written
inline constexpr int kUsage = 64;
inline constexpr int kNotLoaded = 66;       // not a regular file, not a program
inline constexpr int kMachineFailed = 70;   // the machine's process ended by a signal or without a report
inline constexpr int kTimedOut = 124;       // ran past --timeout or --instructions
inline constexpr int kSignalBase = 128;     // + SIGINT or SIGTERM that interrupted the run

inline constexpr const char* kSummary =
    "Exit status: the program's own result code (its low 8 bits) when it exits; 128 + the trap number when "
    "a trap ends it (128 divide error, 134 invalid opcode, 138 invalid task segment, 139 segment not present, 140 stack fault, 141 general protection); "
    "3 the --json-file record could not be written; 64 usage; 66 not a regular file or not a program; 70 the machine's process was ended by a signal "
    "(an engine abort, a kill); 124 it ran past --timeout or --instructions; 130 interrupted (Ctrl-C), 143 terminated. "
    "A program may exit with any of these codes itself: --json tells them apart.";

}  // namespace qrx::tool::run_status

namespace qrx::tool {

struct RunReport {
    int status = 0;
    std::optional<std::string> line;  // for standard error, without "qrxnl: "; none for an exit
    nlohmann::json record;
    // The record as one line of JSON. Its texts are UTF-8: a byte of a name
    // that is not (a Linux file name, a module name a program asked for) is
    // written as the four characters \xHH, so the record always parses.
    std::string text() const;
};

// `bytes` as valid UTF-8, each byte that is not part of a well-formed
// sequence written as \xHH (uppercase hex digits); valid text is unchanged.
std::string utf8OrEscaped(const std::string& bytes);

// `program` names the program in the line; `timeoutSeconds` is the limit
// the run had, for a timed-out one.
RunReport reportRun(const IsolatedEnd& end, const std::string& program, double timeoutSeconds);

}  // namespace qrx::tool
