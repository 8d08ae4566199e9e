// A kernel whose drive C: is a fresh Linux directory, and the file services
// called as a simulated thread calls them, far pointers and all.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/far_access.h"
#include "frame/host.h"
#include "tests/support/temp_dir.h"
#include "zephos/file_system.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos::test {

// hostOpen reads handle and action back whatever rc says, so they mean something only after rc has
// been found to be 0.
struct OpenOutcome {
    std::uint16_t rc;
    std::uint16_t handle;
    std::uint16_t action;
};

struct ReadOutcome {
    std::uint16_t rc;
    std::string data;
};

// As with an open, position is read back even when the move was refused; look at rc first.
struct SeekOutcome {
    std::uint16_t rc;
    std::uint32_t position;
};

// path stays empty when rc is not 0.
struct FindOutcome {
    std::uint16_t rc;
    std::string path;
};

inline OpenOutcome hostOpen(Process& p, std::string_view path, std::uint16_t flags,
                            std::uint16_t mode, std::uint32_t size = 0, std::uint32_t reserved = 0) {
    // One four-byte segment takes both results: the handle word at offset 0 and the action word at
    // offset 2.
    FarPtr out = p.newSegment(4);
    std::uint16_t rc =
        p.mainThread().HostOpen(p.newString(path), out, out + 2, size, 0, flags, mode, reserved);
    return {rc, readWord(p.segments(), out), readWord(p.segments(), out + 2)};
}

inline ReadOutcome hostRead(Process& p, std::uint16_t handle, std::uint16_t count) {
    // The data and its count share one segment, the count word right behind the data: for a count
    // of 4 the bytes lie at 0 to 3 and the word at 4. A count of 0 still leaves a segment of two
    // bytes.
    FarPtr buffer = p.newSegment(count + 2u);
    FarPtr outCount = buffer + count;
    std::uint16_t rc = p.mainThread().HostRead(handle, buffer, count, outCount);
    // After a failure neither the count nor the buffer is looked at.
    if (rc != 0) return {rc, {}};
    std::uint16_t got = readWord(p.segments(), outCount);
    // Sized by the count the service stored, not the one asked for, so a read cut short by the end
    // of the file gives a shorter string.
    auto bytes = readSpan(p.segments(), buffer, got);
    return {rc, std::string(bytes.begin(), bytes.end())};
}

// The length travels as a 16-bit word, so data has to be shorter than 65536 bytes.
inline std::uint16_t hostWrite(Process& p, std::uint16_t handle, std::string_view data,
                               std::uint16_t* written = nullptr) {
    FarPtr buffer = p.newString(data);
    FarPtr outCount = p.newSegment(2);
    std::uint16_t rc =
        p.mainThread().HostWrite(handle, buffer, static_cast<std::uint16_t>(data.size()), outCount);
    // Stored after a failure as well; a caller has to take it together with the code.
    if (written) *written = readWord(p.segments(), outCount);
    return rc;
}

// The same segment layout as hostRead, but the position comes with the call. The offset is signed
// so that tests can pass a negative one and see it refused.
inline ReadOutcome hostReadAt(Process& p, std::uint16_t handle, std::int32_t offset, std::uint16_t count) {
    FarPtr buffer = p.newSegment(count + 2u);
    FarPtr outCount = buffer + count;
    std::uint16_t rc = p.mainThread().HostReadAt(handle, offset, buffer, count, outCount);
    if (rc != 0) return {rc, {}};
    std::uint16_t got = readWord(p.segments(), outCount);
    auto bytes = readSpan(p.segments(), buffer, got);
    return {rc, std::string(bytes.begin(), bytes.end())};
}

// Method 0 moves from the start, 1 from the current position and 2 from the end. A distance of 0
// with method 1 therefore tells where the pointer stands without moving it.
inline SeekOutcome hostSeek(Process& p, std::uint16_t handle, std::int32_t distance, std::uint16_t method) {
    FarPtr out = p.newSegment(4);
    std::uint16_t rc = p.mainThread().HostMoveFilePointer(handle, distance, method, out);
    return {rc, readLong(p.segments(), out)};
}

inline FindOutcome hostFind(Process& p, std::uint16_t control, std::string_view list,
                            std::string_view name, std::uint16_t bufferLength = 260) {
    // A length of 0 still gets a segment of one byte: the pointer stays a real one while the
    // service is told 0, so a test of that length is not a test of a bad pointer.
    FarPtr buffer = p.newSegment(bufferLength == 0 ? 1 : bufferLength);
    std::uint16_t rc = p.mainThread().HostFindFileOnPath(control, p.newString(list), p.newString(name),
                                                         buffer, bufferLength);
    if (rc != 0) return {rc, {}};
    return {rc, std::string(readString(p.segments(), buffer))};
}

// A byte range as the lock service reads it: offset and length, longs.
inline FarPtr hostRange(Process& p, std::uint32_t offset, std::uint32_t length) {
    // The offset is the long at 0 and the length the long at 4, eight bytes in all.
    FarPtr r = p.newSegment(8);
    writeLong(p.segments(), r, offset);
    writeLong(p.segments(), r + 4, length);
    return r;
}

// HostLockRange takes the range to unlock first and the range to lock second. A null pointer in
// the first place makes this a lock alone.
inline std::uint16_t hostLock(Process& p, std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
    return p.mainThread().HostLockRange(handle, FarPtr{}, hostRange(p, offset, length));
}

// The mirror of hostLock: the range goes in the first place and the null pointer in the second.
inline std::uint16_t hostUnlock(Process& p, std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
    return p.mainThread().HostLockRange(handle, hostRange(p, offset, length), FarPtr{});
}

struct AttributesOutcome {
    std::uint16_t rc;
    std::uint16_t word;
};

inline AttributesOutcome hostQueryAttributes(Process& p, std::string_view path) {
    FarPtr out = p.newSegment(2);
    std::uint16_t rc = p.mainThread().HostQueryAttributes(p.newString(path), out, 0);
    return {rc, readWord(p.segments(), out)};
}

class DriveFixture : public ::testing::Test {
protected:
    // Drive C: is the test's directory; further drives as given.
    Kernel& kernel(std::vector<std::pair<char, std::filesystem::path>> more = {}) {
        // Built by the first call, so a test can still fill the directory, or put a kernel of its
        // own in kernel_, before it asks for a process. Once a kernel exists `more` is ignored:
        // further drives have to be named before the first process() call.
        if (!kernel_) {
            KernelConfig config;
            config.drives = {{'C', dir.path()}};
            for (auto& d : more) config.drives.push_back(std::move(d));
            kernel_ = std::make_unique<Kernel>(std::move(config));
        }
        return *kernel_;
    }
    Process& process(std::string currentDirectory = "C:\\", std::vector<std::string> environment = {}) {
        // Each call makes another process in the same kernel, which is how a test gets two
        // processes that meet on the same drives.
        ProcessSpec spec;
        spec.environment = std::move(environment);
        spec.currentDirectory = std::move(currentDirectory);
        // Without standard handles: nothing here reads or writes the test
        // runner's own streams, and 0 to 2 are handles not open.
        spec.standardHandles.fill(StandardHandle::closed());
        return kernel().createProcess(std::move(spec));
    }
    std::string contents(std::string_view relative) const {
        // Reads through Linux, past the kernel under test. A file that is not there gives an empty
        // string, just as an empty file does; a test that must tell them apart asks fs::exists.
        std::ifstream in(dir.path() / std::filesystem::path(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Declared before kernel_ and so destroyed after it: the kernel is gone before the directory
    // it serves.
    qrx::test::TempDir dir;
    std::unique_ptr<Kernel> kernel_;
};

}  // namespace qrx::zephos::test
