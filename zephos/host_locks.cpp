#include "zephos/host_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "frame/host_codes.h"
#include "zephos/open_file.h"

namespace qrx::zephos {

namespace host_locks {

namespace {

enum class Set { kTaken, kHeld, kUnsupported };

struct flock span(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};  // l_pid stays 0, as description locks require
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return fl;
}

Set set(int fd, short type, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls) {
    struct flock fl = span(type, offset, length);
    ++calls;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Set::kTaken;
    return errno == EAGAIN || errno == EACCES ? Set::kHeld : Set::kUnsupported;
}

// A write lock clashes with every other lock, so asking about one finds
// any other description's lock on the range, of either kind. A file system
// without such locks holds none.
bool heldElsewhere(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls) {
    struct flock fl = span(F_WRLCK, offset, length);
    ++calls;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Runs `work` on each run of neighbouring marked share bytes, one call a
// run; false as soon as one does.
template <class Work>
bool eachRun(const bool (&marked)[kShareMarkers], Work work) {
    for (std::uint64_t at = 0; at < kShareMarkers;) {
        if (!marked[at]) {
            ++at;
            continue;
        }
        std::uint64_t end = at;
        while (end < kShareMarkers && marked[end]) ++end;
        if (!work(kDataEnd + at, end - at)) return false;
        at = end;
    }
    return true;
}

}  // namespace

bool lockRange(int fd, bool writable, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls) {
    if (fd < 0 || length == 0) return true;  // length 0 would mean "to the end" to Linux
    const Set taken = set(fd, writable ? F_WRLCK : F_RDLCK, offset, length, calls);
    if (taken != Set::kTaken) return taken == Set::kUnsupported;
    if (writable || !heldElsewhere(fd, offset, length, calls)) return true;
    unlockRange(fd, offset, length, calls);
    return false;
}

void unlockRange(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls) {
    if (fd < 0 || length == 0) return;
    set(fd, F_UNLCK, offset, length, calls);
}

bool rangeFree(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t& calls) {
    return fd < 0 || length == 0 || !heldElsewhere(fd, offset, length, calls);
}

bool admitShares(int readableFd, bool reads, bool writes, bool denyRead, bool denyWrite, std::uint64_t& calls) {
    bool holds[kShareMarkers] = {};
    holds[kReads] = reads;
    holds[kWrites] = writes;
    holds[kDeniesRead] = denyRead;
    holds[kDeniesWrite] = denyWrite;
    // A reader clashes with an opener that denies reading, one that denies
    // reading with a reader, and so on for writing.
    bool tests[kShareMarkers] = {};
    tests[kDeniesRead] = reads;
    tests[kDeniesWrite] = writes;
    tests[kReads] = denyRead;
    tests[kWrites] = denyWrite;
    bool supported = true;
    const bool marked = eachRun(holds, [&](std::uint64_t offset, std::uint64_t length) {
        const Set taken = set(readableFd, F_RDLCK, offset, length, calls);
        supported = taken != Set::kUnsupported;
        return taken == Set::kTaken;
    });
    if (!supported) return true;  // the kernel's own registry still holds
    // Marked first, tested after: of two clashing openers at once, the one
    // that tests last finds the other's marker.
    if (marked && eachRun(tests, [&](std::uint64_t offset, std::uint64_t length) {
            return !heldElsewhere(readableFd, offset, length, calls);
        }))
        return true;
    unlockRange(readableFd, kDataEnd, kShareMarkers, calls);
    return false;
}

Replace replaceContents(int fd, std::uint64_t size, std::uint64_t& calls) {
    const Set guard = set(fd, F_WRLCK, 0, kDataEnd, calls);
    if (guard == Set::kHeld) return Replace::kLocked;
    Replace outcome = Replace::kDone;
    ++calls;
    if (::ftruncate(fd, 0) != 0) {
        outcome = Replace::kFailed;
    } else if (size != 0) {
        ++calls;
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) outcome = Replace::kFailed;
    }
    const int error = errno;
    if (guard == Set::kTaken) unlockRange(fd, 0, kDataEnd, calls);
    errno = error;
    return outcome;
}

}  // namespace host_locks

bool OpenFile::lockHost(std::uint64_t offset, std::uint64_t length) {
    std::uint64_t calls = 0;
    const bool taken = host_locks::lockRange(fd, writes, offset, length, calls);
    files.countCall(calls);
    return taken;
}

void OpenFile::unlockHost(std::uint64_t offset, std::uint64_t length) {
    std::uint64_t calls = 0;
    host_locks::unlockRange(fd, offset, length, calls);
    files.countCall(calls);
}

bool OpenFile::hostAllows(std::uint64_t offset, std::uint64_t length) {
    std::uint64_t calls = 0;
    const bool free = host_locks::rangeFree(fd, offset, length, calls);
    files.countCall(calls);
    return free;
}

bool OpenFile::admitHost(bool denyRead, bool denyWrite) {
    if (fd < 0) return true;
    int readable = fd;
    if (!reads) {
        // The markers are read locks, which Linux grants only on a
        // descriptor that reads: the same file opened again to read, by
        // its descriptor, so no name is looked up twice. A file the user
        // may not read keeps the kernel's own registry only.
        files.countCall();
        const int again = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (again < 0) return true;
        markers = std::make_shared<HostDescriptor>();
        markers->reset(again);
        readable = again;
    }
    std::uint64_t calls = 0;
    const bool admitted = host_locks::admitShares(readable, reads, writes, denyRead, denyWrite, calls);
    files.countCall(calls);
    return admitted;
}

std::uint16_t OpenFile::replaceContents(std::uint32_t size) {
    std::uint16_t rc = code::kOk;
    const bool ran = locks->whileNoneHeld([&] {
        std::uint64_t calls = 0;
        switch (host_locks::replaceContents(fd, size, calls)) {
            case host_locks::Replace::kDone: rc = code::kOk; break;
            case host_locks::Replace::kLocked: rc = code::kLockViolation; break;
            case host_locks::Replace::kFailed: rc = code::kOpenFailed; break;
        }
        files.countCall(calls);
    });
    return ran ? rc : code::kLockViolation;
}

}  // namespace qrx::zephos
