#include "tools/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tools/common/exit_status.h"

namespace qrx::tool {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The mode a newly created file gets: 0666 less the umask, or the mode of
// the file it replaces.
mode_t targetMode(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string systemError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

OutputFile::~OutputFile() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool OutputFile::fail(int why) {
    if (error_.empty()) error_ = systemError(shown_, why);
    return false;
}

bool OutputFile::open(const std::string& path) {
    path_ = path;
    shown_ = path == "-" ? "standard output" : path;
    if (path == "-") {
        // Whatever stdio holds goes first.
        if (std::fflush(stdout) != 0) return fail(errno);
        fd_ = STDOUT_FILENO;
        return true;
    }
    std::filesystem::path target(path);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written in place; there is nothing to replace.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ >= 0 || fail(errno);
    }
    // A link is followed, so that the file it names is the one replaced.
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    target_ = target.string();
    dir_ = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    std::string temp = (std::filesystem::path(dir_) / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(temp.data());
    if (fd_ < 0) {
        error_ = systemError(shown_, errno) + " (making a temporary file in " + dir_ + ")";
        return false;
    }
    temp_ = temp;
    if (::fchmod(fd_, targetMode(target_)) != 0) return fail(errno);
    return true;
}

bool OutputFile::write(std::string_view bytes) { return writeAll(fd_, bytes) || fail(errno); }

bool OutputFile::commit() {
    if (fd_ == STDOUT_FILENO) return true;
    if (temp_.empty()) {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || fail(errno);
    }
    if (::fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    temp_.clear();
    // The rename itself lasts once the directory is synced; a failure here
    // leaves the new file in place, so it is not reported.
    const int dirFd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool writeOutput(const std::string& path, std::string_view bytes, std::string& error) {
    OutputFile out;
    const bool ok = out.open(path) && out.write(bytes) && out.commit();
    if (!ok) error = out.error();
    return ok;
}

int finishStandardOutput(int status) {
    // The stream shares stdio's buffer: its flush may be the failing write.
    errno = 0;
    std::cout.flush();
    int why = errno;
    const bool flushed = std::fflush(stdout) == 0;
    if (!why) why = errno;
    // A command that failed has said why; standard output is its own
    // failure only when all else went well.
    if ((flushed && std::cout && !std::ferror(stdout)) || status != exit_status::kSuccess) return status;
    std::fprintf(stderr, "qrxnl: cannot write %s\n", systemError("standard output", why ? why : EIO).c_str());
    return exit_status::kFailure;
}

}  // namespace qrx::tool
