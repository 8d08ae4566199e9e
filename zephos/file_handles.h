// One process's file handles: the open, read, write, seek and close
// services over host file descriptors. The file pointer lives in the handle,
// not in the descriptor, so a seek costs no host call and each read exactly
// one. Callers have checked their far pointers before calling in.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/small_lock.h"
#include "zephos/file_system.h"
#include "zephos/open_file.h"

namespace qrx::zephos {

struct OpenRequest {
    std::uint32_t size = 0;  // of a created or replaced file
    std::uint16_t attribute = 0;  // bit 0: create read-only
    std::uint16_t flags = 0;
    std::uint16_t mode = 0;
    std::uint32_t reserved = 0;
    std::uint16_t codePage = 437;  // the opener's, by which the path is split
};

struct OpenResult {
    std::uint16_t handle = 0;
    std::uint16_t action = 0;
};

// File positions are signed 32-bit values: no seek goes past this, no read
// moves the pointer past it and no write ends past it, so every position
// and every size a handle can meet is one its callers can be told.
inline constexpr std::uint64_t kLargestPosition = 0x7FFFFFFF;

class ProcessFiles {
public:
    // 0 to 2 are the standard handles: set as the process starts
    // (ProcessSpec::standardHandles), inherited from a parent or made by a
    // duplication onto them. An open takes the lowest free number from 3 up.
    static constexpr std::uint16_t kFirstHandle = 3;
    static constexpr std::uint16_t kStandardHandles = 3;
    static constexpr std::uint16_t kHandleLimit = 255;  // one past the last
    // Asks duplicate() for a new handle rather than a given one.
    static constexpr std::uint16_t kNewHandle = 0xFFFF;

    explicit ProcessFiles(FileSystem& files);
    ~ProcessFiles();
    ProcessFiles(const ProcessFiles&) = delete;
    ProcessFiles& operator=(const ProcessFiles&) = delete;

    // The HostOpen semantics, the path relative to currentDirectory.
    std::uint16_t open(std::string_view path, std::string_view currentDirectory,
                       const OpenRequest& request, OpenResult& result);
    // Read and seek are inline: a file served from memory costs no call
    // out of the caller.
    std::uint16_t read(std::uint16_t handle, std::span<std::uint8_t> into, std::uint16_t& count) {
        return withOpenFile(handle, [&](OpenFile& file) { return readOpen(file, into, count); });
    }
    std::uint16_t write(std::uint16_t handle, std::span<const std::uint8_t> from,
                        std::uint16_t& count);
    std::uint16_t seek(std::uint16_t handle, std::int32_t distance, std::uint16_t method,
                       std::uint32_t& position) {
        return withOpenFile(handle,
                            [&](OpenFile& file) { return seekOpen(file, distance, method, position); });
    }
    // A seek to `offset` from the start and a read there under one hold of
    // the handle: `target()` gives the bytes to fill once the seek has
    // succeeded (it checks the caller's memory, as a read after a seek
    // would).
    template <class Target>
    std::uint16_t readAt(std::uint16_t handle, std::int32_t offset, std::uint16_t& count, Target&& target) {
        return withOpenFile(handle, [&](OpenFile& file) -> std::uint16_t {
            // On a file, a move from the start to an offset of 0 or more
            // always succeeds (every such offset is a position) and needs
            // none of the move's other tests; the read then skips the test
            // for a standard handle's stream.
            if (file.stream || offset < 0) {
                std::uint32_t position = 0;
                if (std::uint16_t rc = seekOpen(file, offset, 0, position)) return rc;
                return readOpen(file, target(), count);
            }
            static_assert(std::numeric_limits<std::int32_t>::max() <= kLargestPosition);
            file.position = static_cast<std::uint64_t>(offset);
            return readFile(file, target(), count);
        });
    }
    // The same move and read, with the bytes handed to `consume` rather
    // than copied into the caller's memory: a memory-backed file's own
    // bytes, or, from a descriptor, what was read into the vector `spare()`
    // gives. `check()` runs once the move has succeeded, before any byte is
    // read.
    template <class Spare, class Check, class Consume>
    std::uint16_t readAtInPlace(std::uint16_t handle, std::int32_t offset, std::uint16_t count, Spare&& spare,
                                Check&& check, Consume&& consume) {
        return withOpenFile(handle, [&](OpenFile& file) -> std::uint16_t {
            std::uint32_t position = 0;
            if (std::uint16_t rc = seekOpen(file, offset, 0, position)) return rc;
            check();
            if (file.fromMemory && !file.stream && file.reads && count != 0) {
                if (!file.locks->allows(&file, file.position, count)) return code::kLockViolation;
                std::size_t kept = 0;
                if (std::uint16_t rc = fromMemory(file, count, kept)) return rc;
                const std::uint8_t* const at = file.bytes.data() + file.position;
                file.position += kept;
                consume(std::span<const std::uint8_t>(at, kept));
                return code::kOk;
            }
            std::vector<std::uint8_t>& into = spare();
            if (into.size() < count) into.resize(count);
            std::uint16_t done = 0;
            if (std::uint16_t rc = readOpen(file, std::span<std::uint8_t>(into.data(), count), done)) return rc;
            consume(std::span<const std::uint8_t>(into.data(), done));
            return code::kOk;
        });
    }
    // The HostSetFileSize semantics: 5 for a handle that cannot write, 33
    // when another handle locks a byte that would change, 87 past the
    // largest position, 112 when there is no room to grow it (a full disk,
    // a file-size limit), 29 for any other refusal.
    std::uint16_t setSize(std::uint16_t handle, std::uint32_t size);
    std::uint16_t close(std::uint16_t handle);

    // False for a handle opened no-inherit, or one not open.
    bool inheritable(std::uint16_t handle) const;
    // How many handles are open, to tell a leak.
    std::size_t openHandles() const;

    // A byte range of a file: offset and length.
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    // Unlocks `unlock`, then locks `lock` (either may be absent). 158 when
    // the handle holds no such lock, 33 when the range overlaps a lock of
    // any handle of this kernel or of another Linux process.
    std::uint16_t lockRange(std::uint16_t handle, const Range* unlock, const Range* lock);
    // Runs `work` with the handle's host descriptor under the handle's lock;
    // 6 for a handle not open, 5 when `writing` and the handle cannot write.
    std::uint16_t withDescriptor(std::uint16_t handle, bool writing,
                                 const std::function<std::uint16_t(int fd)>& work);
    // Closes every handle, as the process ends; their locks go with them.
    void closeAll();
    // Gives this (a new process's table) the parent's inheritable handles
    // under the same numbers, each a duplicate of the parent's descriptor
    // with a file pointer of its own starting where the parent's stands.
    void inheritFrom(const ProcessFiles& parent);
    // Sets a standard handle (0 to 2) on a duplicate of a Linux
    // descriptor, closing what it held; -1, or a descriptor that is not
    // open, leaves it closed.
    void setStandardHandle(std::uint16_t handle, int hostFd);
    // Duplicates `handle` as a child inherits it: onto `target`, closing
    // what that held, or, with kNewHandle, onto the lowest free number from
    // 3 up, written back to `target`. 6 for a handle not open or a target
    // out of range, 4 when no handle is free.
    std::uint16_t duplicate(std::uint16_t handle, std::uint16_t& target);
    // A Linux duplicate of the handle's descriptor (at 3 or above), for a
    // Linux child to be given; none for a handle not open or without one.
    int hostDuplicate(std::uint16_t handle);

private:
    // The read and the seek on a handle's open file, its lock held.
    std::uint16_t readOpen(OpenFile& file, std::span<std::uint8_t> into, std::uint16_t& count) {
        if (file.stream) {
            if (!file.reads) return code::kAccessDenied;
            count = 0;
            if (into.empty()) return code::kOk;
            return readStream(file, into, count);
        }
        return readFile(file, into, count);
    }
    // The same on a handle that is not a standard handle's stream.
    std::uint16_t readFile(OpenFile& file, std::span<std::uint8_t> into, std::uint16_t& count) {
        if (!file.reads) return code::kAccessDenied;
        count = 0;
        if (into.empty()) return code::kOk;
        if (!file.locks->allows(&file, file.position, into.size())) return code::kLockViolation;
        if (!file.fromMemory) return readHost(file, into, count);
        std::size_t kept = 0;
        if (std::uint16_t rc = fromMemory(file, into.size(), kept)) return rc;
        copyBytes(into.data(), file.bytes.data() + file.position, kept);
        file.position += kept;
        count = static_cast<std::uint16_t>(kept);
        return code::kOk;
    }
    // How many of `wanted` bytes a read at the handle's position takes from
    // a memory-backed file: none at or past its end, none past the largest
    // position; 87 for bytes that lie where no position reaches.
    static std::uint16_t fromMemory(const OpenFile& file, std::size_t wanted, std::size_t& kept) {
        const std::uint64_t size = file.bytes.size();
        const std::uint64_t room = kLargestPosition - file.position;
        const std::size_t n =
            file.position >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size - file.position, wanted));
        if (room == 0 && n > 0) return code::kInvalidParameter;  // bytes no position reaches
        kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
        return code::kOk;
    }
    std::uint16_t seekOpen(OpenFile& file, std::int32_t distance, std::uint16_t method, std::uint32_t& position) {
        if (method > 2) return code::kInvalidFunction;
        if (file.stream) return seekStream(file, distance, method, position);
        std::int64_t base = 0;
        if (method == 1) {
            base = static_cast<std::int64_t>(file.position);
        } else if (method == 2 && file.fromMemory) {
            base = static_cast<std::int64_t>(file.bytes.size());
        } else if (method == 2) {
            if (std::uint16_t rc = hostSize(file, base)) return rc;
        }
        const std::int64_t target = base + distance;
        if (target < 0) return code::kNegativeSeek;
        if (target > static_cast<std::int64_t>(kLargestPosition)) return code::kInvalidParameter;
        file.position = static_cast<std::uint64_t>(target);
        position = static_cast<std::uint32_t>(target);
        return code::kOk;
    }

    // One handle. Its lock covers the file pointer and every transfer, so a
    // close waits for a read still running on another thread; different
    // handles proceed in parallel.
    struct Slot {
        mutable SmallLock mutex;
        std::shared_ptr<OpenFile> file;
    };
    static constexpr std::size_t kSlots = kHandleLimit;

    // A read of the host descriptor at the handle's position; the file's
    // size as the host reports it.
    std::uint16_t readHost(OpenFile& file, std::span<std::uint8_t> into, std::uint16_t& count);
    // The same for a standard handle's descriptor, at its own position.
    std::uint16_t readStream(OpenFile& file, std::span<std::uint8_t> into, std::uint16_t& count);
    std::uint16_t writeStream(OpenFile& file, std::span<const std::uint8_t> from, std::uint16_t& count);
    std::uint16_t seekStream(OpenFile& file, std::int32_t distance, std::uint16_t method, std::uint32_t& position);
    // A new open of the same file as `file`, on a duplicate of its
    // descriptor, admitted to the share registry as `file` was; null when
    // the host refuses the duplicate.
    std::shared_ptr<OpenFile> copyOf(const OpenFile& file);
    std::uint64_t streamPosition(const OpenFile& file);
    void install(std::size_t index, std::shared_ptr<OpenFile> file);
    std::uint16_t hostSize(const OpenFile& file, std::int64_t& size);
    std::uint16_t openInto(std::size_t index, std::string_view path, std::string_view currentDirectory,
                           const OpenRequest& request, OpenResult& result);
    Slot* slotFor(std::uint16_t handle) { return handle >= kHandleLimit ? nullptr : &slots_[handle]; }
    const Slot* slotFor(std::uint16_t handle) const { return handle >= kHandleLimit ? nullptr : &slots_[handle]; }
    // Runs `work` on the handle's open file under the handle's lock; 6 for
    // a handle not open.
    template <class Work>
    std::uint16_t withOpenFile(std::uint16_t handle, Work&& work) {
        Slot* slot = slotFor(handle);
        if (slot == nullptr) return code::kInvalidHandle;
        std::lock_guard guard(slot->mutex);
        OpenFile* file = slot->file.get();
        if (file == nullptr) return code::kInvalidHandle;
        return work(*file);
    }
    // Takes the lowest free handle for an open in progress; kSlots when none.
    std::size_t reserveSlot();
    void releaseSlot(std::size_t index);

    FileSystem& files_;
    mutable std::mutex mutex_;       // guards reserved_
    std::array<bool, kSlots> reserved_{};
    std::array<Slot, kSlots> slots_;  // indexed by handle
};

}  // namespace qrx::zephos
