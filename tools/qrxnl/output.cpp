#include "tools/qrxnl/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tools/qrxnl/exit_status.h"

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

bool writeOutput(const std::string& path, std::string_view bytes, std::string& error) {
    if (path == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
            error = systemError("standard output", errno);
            return false;
        }
        return true;
    }
    std::filesystem::path target(path);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written in place; there is nothing to replace.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || !writeAll(fd, bytes)) {
            error = systemError(path, errno);
            if (fd >= 0) ::close(fd);
            return false;
        }
        if (::close(fd) != 0) {
            error = systemError(path, errno);
            return false;
        }
        return true;
    }
    // A link is followed, so that the file it names is the one replaced.
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = systemError(path, errno) + " (making a temporary file in " + dir.string() + ")";
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = what;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (!writeAll(fd, bytes)) return fail(systemError(path, errno));
    if (::fchmod(fd, targetMode(target.string())) != 0) return fail(systemError(path, errno));
    if (::fsync(fd) != 0) return fail(systemError(path, errno));
    if (::close(fd) != 0) {
        error = systemError(path, errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = systemError(path, errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts once the directory is synced; a failure here
    // leaves the new file in place, so it is not reported.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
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
