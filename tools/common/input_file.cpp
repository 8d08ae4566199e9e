/*
 * Reads whole inputs with the POSIX calls and turns their errors into Failures. readInput takes
 * whatever can be opened and read; readRegularFile goes through openRegularFile, which checks the
 * file type on the open descriptor. Both read named files through readToEnd, with a Descriptor
 * owning the file while a throw can still happen.
 */
#include "tools/common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <sstream>
#include <utility>

#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

// The descriptor closed however the reading ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }
    // Leaves -1 behind, so the destructor closes nothing and the caller becomes the owner.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// ENOTDIR counts as not found too: in "a/b" where a is a plain file, no b can exist.
[[noreturn]] void cannotOpen(const std::string& path, int why) {
    fail(why == ENOENT || why == ENOTDIR ? kNotFound : kFailure, "cannot read " + systemError(path, why));
}

template <typename Bytes>
void readToEnd(const Descriptor& file, const std::string& path, Bytes& out) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), chunk, sizeof chunk);
        // A signal came before any byte was read; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(kFailure, "cannot read " + systemError(path, errno));
        if (n == 0) return;
        out.insert(out.end(), chunk, chunk + n);
    }
}

}  // namespace

std::string readInput(const std::string& path) {
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        if (std::cin.bad()) fail(kFailure, "cannot read standard input");
        return text.str();
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannotOpen(path, errno);
    const Descriptor file(fd);
    std::string out;
    readToEnd(file, path, out);
    return out;
}

int openRegularFile(const std::string& path, std::uint64_t& size) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
    // refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) cannotOpen(path, errno);
    Descriptor file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) fail(kFailure, "cannot read " + systemError(path, errno));
    if (!S_ISREG(st.st_mode)) fail(kMalformed, path + " is not a regular file");
    size = static_cast<std::uint64_t>(st.st_size);
    return file.release();
}

std::vector<std::uint8_t> readRegularFile(const std::string& path) {
    std::uint64_t size = 0;
    const Descriptor file(openRegularFile(path, size));
    std::vector<std::uint8_t> out;
    // The size is not used here: reading goes on to end of file.
    readToEnd(file, path, out);
    return out;
}

}  // namespace qrx::tool
