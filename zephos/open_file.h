// One open of a file, as a handle of the process's table holds it. Kept in
// a header so that the read and seek services, which every message passes,
// are served inline from memory-backed files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zephos/file_system.h"
#include "zephos/range_locks.h"

namespace qrx::zephos {

// The descriptor is closed, and the opener leaves the share registry, when
// its handle is closed.
struct OpenFile {
    OpenFile(FileSystem& files, int fd) : files(files), fd(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    FileSystem& files;
    const int fd;
    FileSystem::FileKey key{};
    std::uint64_t ticket = 0;
    bool admitted = false;
    bool reads = false;
    bool writes = false;
    bool noInherit = false;
    std::uint64_t position = 0;  // guarded by the handle's slot
    // A standard handle's descriptor: its own file position is the
    // handle's (shared with whoever else holds the descriptor, as a
    // redirected stream must be), so transfers are read and write and a
    // seek is the descriptor's; `position` is unused.
    bool stream = false;
    std::shared_ptr<RangeLocks> locks;  // the file's, shared with its other handles

    // The Linux side of the handle's locks and share mode, which kernels in
    // other Linux processes see (zephos/host_locks.*): false when another
    // description holds the range, or an opener there clashes with this one.
    bool lockHost(std::uint64_t offset, std::uint64_t length);
    void unlockHost(std::uint64_t offset, std::uint64_t length);
    bool hostAllows(std::uint64_t offset, std::uint64_t length);
    bool admitHost(bool denyRead, bool denyWrite);
    // Empties the file and gives it `size` zero bytes, unless any handle
    // holds a range of it: 0, 33, or 110 when Linux cannot set the size.
    std::uint16_t replaceContents(std::uint32_t size);
    // For a handle that only writes, the file opened again to read, which
    // holds the share markers; shared with the handles that inherit this one.
    std::shared_ptr<HostDescriptor> markers;
    // Reads are served from these bytes instead of the descriptor: a file of
    // a memory drive, or a read-only open's snapshot (held in `copy`).
    bool fromMemory = false;
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t> copy;

    // The whole file read at open, when snapshots are on and the file is
    // small enough; otherwise the handle goes on reading the descriptor.
    void takeSnapshot(std::uint64_t size);
};

}  // namespace qrx::zephos
