// Opening what a resolved path names on the host without leaving its
// drive's root: openat2 beneath the root where the host has it, else a
// walk name by name that refuses links.
#include "zephos/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qrx::zephos {

void HostDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int FileSystem::openHost(char drive, const std::string& hostPath, int flags, unsigned mode) {
    countCall();
    const auto at = std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) { return d.first == drive; });
    if (at == drives_.end()) {
        errno = ENOENT;
        return -1;
    }
    const DriveRoot& root = roots_[static_cast<std::size_t>(at - drives_.begin())];
    const std::string& base = at->second;
    std::string relative;
    if (hostPath == base || (base.empty() && hostPath == "/")) {
        relative = ".";
    } else if (hostPath.starts_with(base) && hostPath.size() > base.size() + 1 && hostPath[base.size()] == '/') {
        relative = hostPath.substr(base.size() + 1);
    } else {
        errno = EACCES;
        return -1;
    }
    if (followLinks_) return ::open(hostPath.empty() ? "/" : hostPath.c_str(), flags, static_cast<mode_t>(mode));
    // A root that did not exist when the kernel started is opened for this
    // call only, so that no descriptor is shared unguarded between threads.
    int rootFd = root.fd;
    if (rootFd < 0) {
        countCall();
        rootFd = ::open(base.empty() ? "/" : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) return -1;
    }
    struct CloseLater {
        FileSystem& files;
        int fd;
        bool owned;
        ~CloseLater() {
            if (!owned) return;
            const int saved = errno;
            files.countCall();
            ::close(fd);
            errno = saved;
        }
    } closeLater{*this, rootFd, rootFd != root.fd};
    if (!seams_.walkOnly) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    }

    // No openat2 (or a filter refuses it): walk the names one by one, none
    // of them a link; resolve has already replaced the links that stay
    // beneath the root by their targets, so a link met here was put there
    // since, and is refused as one that leaves the root.
    int dir = rootFd;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string name = relative.substr(start, last ? std::string::npos : slash - start);
        int next;
        countCall();
        if (name == "..")
            next = (errno = EACCES, -1);
        else if (last)
            next = ::openat(dir, name.c_str(), flags | O_NOFOLLOW, static_cast<mode_t>(mode));
        else
            next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            // O_NOFOLLOW says ELOOP, O_DIRECTORY ENOTDIR, for a link.
            const int error = errno;
            struct stat st;
            countCall();
            const bool link = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            errno = link ? EXDEV : error;
        }
        const int saved = errno;
        if (dir != rootFd) {
            countCall();
            ::close(dir);
        }
        errno = saved;
        if (next < 0 || last) return next;
        dir = next;
        start = slash + 1;
    }
}

int FileSystem::openParent(char drive, const std::string& hostPath, HostDescriptor& directory, std::string& name) {
    // Only a memory drive's paths, which are empty, hold no "/".
    const std::size_t cut = hostPath.find_last_of('/');
    if (cut == std::string::npos) return ENOENT;
    name = hostPath.substr(cut + 1);
    const int fd = openHost(drive, hostPath.substr(0, cut), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    directory.reset(fd);
    return fd < 0 ? error : 0;
}

int FileSystem::openPathOnly(char drive, const std::string& hostPath, HostDescriptor& out) {
    const int fd = openHost(drive, hostPath, O_PATH | O_CLOEXEC | (followLinks_ ? 0 : O_NOFOLLOW));
    const int error = errno;
    out.reset(fd);
    return fd < 0 ? error : 0;
}

}  // namespace qrx::zephos
