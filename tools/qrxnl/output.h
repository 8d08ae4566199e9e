// Where the commands write: standard output, checked to the end, and files
// replaced whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace qrx::tool {

// Writes bytes to `path`, or to standard output when path is "-". A file
// is written to a temporary file in the same directory, flushed, synced
// and renamed over the target, so a failure leaves the old file as it was.
// False with a message naming the path and the system's reason.
bool writeOutput(const std::string& path, std::string_view bytes, std::string& error);

// Flushes standard output and reports a failed write there (a full disk,
// a closed pipe) on stderr: a command that succeeded then fails with 3; one
// that failed keeps its status and its own message.
int finishStandardOutput(int status);

// "PATH: the system's text for errno".
std::string systemError(const std::string& path, int error);

}  // namespace qrx::tool
