// One open of a file, as a handle of the process's table holds it. Kept in
// a header so that the read and seek services, which every message passes,
// are served inline from memory-backed files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zephos/file_system.h"
#include "zephos/locks.h"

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

    void unlockHost(std::uint64_t offset, std::uint64_t length);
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
