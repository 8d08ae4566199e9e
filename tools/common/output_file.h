// Where the commands write: standard output, checked to the end, and files
// replaced whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace qrx::tool {

// A file written piece by piece and put in place whole at the end: open,
// write as often as needed, commit. "-" is standard output (written
// through); a device or a pipe is written in place; any other path gets a
// temporary file in the same directory, synced and renamed over the target
// by commit, and removed when the object goes without a commit. Each call
// is false on failure, error() then naming the path and the system's reason.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path);
    bool write(std::string_view bytes);
    bool commit();
    const std::string& error() const { return error_; }

private:
    bool fail(int why);
    int fd_ = -1;
    std::string path_, shown_, target_, dir_, temp_, error_;
};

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
