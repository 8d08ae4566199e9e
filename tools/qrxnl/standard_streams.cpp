#include "tools/qrxnl/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qrx::tool {

namespace {

std::array<bool, 3> closedAtStart{};

}  // namespace

void holdStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        closedAtStart[fd] = true;
        // The lowest free number is this one; input is opened write-only
        // and output read-only, so either stream's own transfers fail.
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) ::close(held);
    }
}

std::array<zephos::StandardHandle, 3> standardHandles() {
    std::array<zephos::StandardHandle, 3> handles;
    for (int fd = 0; fd < 3; ++fd)
        handles[fd] = closedAtStart[fd] ? zephos::StandardHandle::closed() : zephos::StandardHandle::onDescriptor(fd);
    return handles;
}

}  // namespace qrx::tool
