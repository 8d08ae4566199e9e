#include "zephos/file_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "frame/host.h"
#include "frame/host_codes.h"

namespace qrx::zephos {

namespace {

std::uint16_t openFailure(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return code::kAccessDenied;
        case ENOENT: return code::kFileNotFound;
        case ENOTDIR:
        case ELOOP: return code::kPathNotFound;
        case EXDEV: return code::kAccessDenied;  // a link that leads outside the drive
        case ENXIO: return code::kAccessDenied;  // a pipe without a reader, or a device: no file
        case EMFILE:
        case ENFILE: return code::kTooManyOpenFiles;
        case ENAMETOOLONG: return code::kFilenameTooLong;
        default: return code::kOpenFailed;
    }
}

// A write the host refused. EFBIG is the Linux file-size limit (the kernel
// ignores the signal that would otherwise end the process there); it and a
// full disk or quota say the same to the caller: no more room.
std::uint16_t writeFailure(int error) {
    switch (error) {
        case EFBIG:
        case ENOSPC:
        case EDQUOT: return code::kDiskFull;
        default: return code::kWriteFault;
    }
}

}  // namespace

OpenFile::~OpenFile() {
    // The host's locks are given back one by one: a descriptor that an
    // inherited handle shares would otherwise keep them.
    if (locks)
        for (const RangeLocks::Span& r : locks->releaseAll(this)) unlockHost(r.offset, r.length);
    if (admitted) files.release(key, ticket);
    if (fd < 0) return;
    files.countCall();
    ::close(fd);
}

void OpenFile::takeSnapshot(std::uint64_t size) {
    if (files.readSnapshotLimit() == 0 || size > files.readSnapshotLimit()) return;
    copy.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < copy.size()) {
        files.countCall();
        const ssize_t n = ::pread(fd, copy.data() + done, copy.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // shorter than fstat said: serve what is there
        done += static_cast<std::size_t>(n);
    }
    copy.resize(done);
    bytes = copy;
    fromMemory = true;
}

ProcessFiles::ProcessFiles(FileSystem& files) : files_(files) {}

ProcessFiles::~ProcessFiles() = default;

std::size_t ProcessFiles::reserveSlot() {
    std::lock_guard guard(mutex_);
    auto free = std::find(reserved_.begin() + kFirstHandle, reserved_.end(), false);
    if (free == reserved_.end()) return kSlots;
    *free = true;
    return static_cast<std::size_t>(free - reserved_.begin());
}

void ProcessFiles::releaseSlot(std::size_t index) {
    std::lock_guard guard(mutex_);
    reserved_[index] = false;
}

std::uint16_t ProcessFiles::open(std::string_view path, std::string_view currentDirectory,
                                 const OpenRequest& request, OpenResult& result) {
    if (request.reserved != 0) return code::kInvalidParameter;
    const unsigned ifExists = request.flags & 0x0F;
    const unsigned ifNew = (request.flags >> 4) & 0x0F;
    if ((request.flags & 0xFF00) != 0 || ifExists > 2 || ifNew > 1) return code::kInvalidParameter;

    const unsigned access = request.mode & open_mode::kAccessMask;
    if (access > open_mode::kReadWrite) return code::kInvalidAccess;
    if ((request.mode & open_mode::kShareMask) > open_mode::kDenyNone) return code::kInvalidAccess;

    // The handle is taken before the disk is touched, so that a full table
    // creates no file; any failure below gives it back.
    const std::size_t index = reserveSlot();
    if (index == kSlots) return code::kTooManyOpenFiles;
    std::uint16_t rc = openInto(index, path, currentDirectory, request, result);
    if (rc != code::kOk) releaseSlot(index);
    return rc;
}

std::uint16_t ProcessFiles::openInto(std::size_t index, std::string_view path,
                                     std::string_view currentDirectory, const OpenRequest& request,
                                     OpenResult& result) {
    const unsigned ifExists = request.flags & 0x0F;
    const unsigned ifNew = (request.flags >> 4) & 0x0F;
    const unsigned access = request.mode & open_mode::kAccessMask;
    unsigned share = request.mode & open_mode::kShareMask;
    // No sharing mode given: others may read but not write, which protects
    // the opener's view of the file without locking readers out.
    if (share == 0) share = open_mode::kDenyWrite;
    const bool reads = access != open_mode::kWriteOnly;
    const bool writes = access != open_mode::kReadOnly;
    const bool denyRead = share == open_mode::kDenyReadWrite || share == open_mode::kDenyRead;
    const bool denyWrite = share == open_mode::kDenyReadWrite || share == open_mode::kDenyWrite;

    std::shared_ptr<OpenFile> file;
    bool created = false;
    bool replace = false;
    // A second round only when the file appears or vanishes between the
    // lookup and the open.
    for (int round = 0; round < 2 && !file; ++round) {
        ResolvedPath target;
        std::uint16_t rc = files_.resolve(path, currentDirectory, target, request.codePage);
        const char drive = target.zephos.empty() ? '\0' : target.zephos[0];
        int fd;
        if (rc == code::kOk && target.memory != nullptr) {
            if (ifExists == 0) return code::kOpenFailed;
            if (writes || ifExists == 2) return code::kAccessDenied;  // a memory drive is read-only
            file = std::make_shared<OpenFile>(files_, -1);
            file->key = {target.entry.device, target.entry.inode};
            file->fromMemory = true;
            file->bytes = target.memory->bytes;
            break;
        }
        if (rc == code::kOk) {
            if (target.entry.directory || !target.entry.regular) return code::kAccessDenied;
            if (ifExists == 0) return code::kOpenFailed;
            replace = ifExists == 2;
            // The read-only attribute holds even for a privileged host user.
            if ((writes || replace) && target.entry.readOnly) return code::kAccessDenied;
            // Replacing sets the size, which takes write access to the
            // descriptor whatever the handle's own access.
            int flags = reads && (writes || replace) ? O_RDWR : writes || replace ? O_WRONLY : O_RDONLY;
            // Without blocking: a pipe or device put in the file's place
            // since the look-up must not hold the open up; it is refused
            // below, once the descriptor says what it is.
            fd = files_.openHost(drive, target.host, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                if (errno == ENOENT && round == 0) continue;
                return openFailure(errno);
            }
            created = false;
        } else if (rc == code::kFileNotFound) {
            if (ifNew == 0) return code::kFileNotFound;
            if (files_.isMemoryDrive(drive)) return code::kAccessDenied;
            int flags = reads ? O_RDWR : O_WRONLY;
            mode_t permissions = (request.attribute & 0x01) ? 0444 : 0666;
            fd = files_.openHost(drive, target.host, flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, permissions);
            if (fd < 0) {
                if (errno == EEXIST && round == 0) continue;
                return errno == ENOENT ? code::kPathNotFound : openFailure(errno);
            }
            created = true;
            replace = false;
        } else {
            return rc;
        }
        file = std::make_shared<OpenFile>(files_, fd);
        if (created) {
            // Undo the create on a later failure; the file is new, so no
            // other opener can hold it.
            std::string createdPath = target.host;
            auto undo = [this, drive, createdPath] {
                HostDescriptor directory;
                std::string name;
                if (files_.openParent(drive, createdPath, directory, name) != 0) return;
                files_.countCall();
                ::unlinkat(directory.get(), name.c_str(), 0);
            };
            struct stat st;
            files_.countCall();
            if (::fstat(fd, &st) != 0) {
                file.reset();
                undo();
                return code::kOpenFailed;
            }
            file->key = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            if (request.size != 0) {
                files_.countCall();
                if (::ftruncate(fd, static_cast<off_t>(request.size)) != 0) {
                    file.reset();
                    undo();
                    return code::kOpenFailed;
                }
            }
        } else {
            struct stat st;
            files_.countCall();
            if (::fstat(fd, &st) != 0) return code::kOpenFailed;
            if (!S_ISREG(st.st_mode)) return code::kAccessDenied;
            files_.countCall();
            // Blocking again; the open set no other status flag to keep.
            if (::fcntl(fd, F_SETFL, 0) != 0) return code::kOpenFailed;
            file->key = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            if (!writes && !replace) file->takeSnapshot(static_cast<std::uint64_t>(st.st_size));
        }
    }
    if (!file) return code::kOpenFailed;

    // The share test comes before a replace truncates, so that a clash
    // leaves the other opener's file intact. A replace changes the file
    // whatever the handle's access: it is a writer to every other opener's
    // deny-write, for as long as the handle is open.
    const bool changes = writes || replace;
    const std::uint16_t rc = files_.admit(file->key, reads, changes, denyRead, denyWrite, file->ticket);
    if (rc != code::kOk) return rc;
    file->admitted = true;
    file->reads = reads;
    file->writes = changes;
    // Openers in other Linux processes are asked after this kernel's own.
    const bool hostAdmitted = file->admitHost(denyRead, denyWrite);
    file->writes = writes;  // the handle itself writes only with write access
    if (!hostAdmitted) return code::kSharingViolation;
    file->locks = files_.locksFor(file->key.first, file->key.second);
    // Emptied, then given its size in zeros: refused while any handle, here
    // or in another process, holds a range of the file, whose bytes a lock
    // keeps.
    if (replace)
        if (std::uint16_t replaced = file->replaceContents(request.size)) return replaced;
    file->noInherit = (request.mode & open_mode::kNoInherit) != 0;

    {
        std::lock_guard guard(slots_[index].mutex);
        slots_[index].file = std::move(file);
    }
    result.handle = static_cast<std::uint16_t>(index);
    result.action = created   ? open_action::kCreated
                    : replace ? open_action::kReplaced
                              : open_action::kExisted;
    return code::kOk;
}

std::uint16_t ProcessFiles::readHost(OpenFile& file, std::span<std::uint8_t> into, std::uint16_t& count) {
    // A read stops at the largest position. There, one byte more tells the
    // file's end from bytes that no position reaches, which are refused
    // rather than passed over as if the file ended.
    const std::uint64_t room = kLargestPosition - file.position;
    std::uint8_t beyond = 0;
    const std::span<std::uint8_t> target =
        room == 0 ? std::span<std::uint8_t>(&beyond, 1) : into.first(std::min<std::uint64_t>(into.size(), room));
    ssize_t n;
    do {
        files_.countCall();
        n = ::pread(file.fd, target.data(), target.size(), static_cast<off_t>(file.position));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return code::kReadFault;
    if (room == 0) {
        if (n > 0) return code::kInvalidParameter;
        count = 0;
        return code::kOk;
    }
    file.position += static_cast<std::uint64_t>(n);
    count = static_cast<std::uint16_t>(n);
    return code::kOk;
}

std::uint16_t ProcessFiles::write(std::uint16_t handle, std::span<const std::uint8_t> from,
                                  std::uint16_t& count) {
    return withOpenFile(handle, [&](OpenFile& file) -> std::uint16_t {
        if (!file.writes) return code::kAccessDenied;
        count = 0;
        if (from.empty()) return code::kOk;
        if (file.stream) return writeStream(file, from, count);
        if (!file.locks->allows(&file, file.position, from.size())) return code::kLockViolation;
        // Refused whole, before anything is written: the file would grow
        // past what a position can say.
        if (from.size() > kLargestPosition - file.position) return code::kDiskFull;
        if (!file.hostAllows(file.position, from.size())) return code::kLockViolation;
        ssize_t n;
        do {
            files_.countCall();
            n = ::pwrite(file.fd, from.data(), from.size(), static_cast<off_t>(file.position));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return writeFailure(errno);
        file.position += static_cast<std::uint64_t>(n);
        count = static_cast<std::uint16_t>(n);
        return code::kOk;
    });
}

std::uint16_t ProcessFiles::hostSize(const OpenFile& file, std::int64_t& size) {
    struct stat st;
    files_.countCall();
    if (::fstat(file.fd, &st) != 0) return code::kReadFault;
    size = st.st_size;
    return code::kOk;
}

std::uint16_t ProcessFiles::close(std::uint16_t handle) {
    Slot* slot = slotFor(handle);
    if (slot == nullptr) return code::kInvalidHandle;
    std::shared_ptr<OpenFile> closing;
    {
        std::lock_guard guard(slot->mutex);
        if (!slot->file) return code::kInvalidHandle;
        closing.swap(slot->file);
    }
    releaseSlot(handle);
    return code::kOk;  // the descriptor is closed as `closing` goes
}

bool ProcessFiles::inheritable(std::uint16_t handle) const {
    const Slot* slot = slotFor(handle);
    if (slot == nullptr) return false;
    std::lock_guard guard(slot->mutex);
    return slot->file && !slot->file->noInherit;
}

std::size_t ProcessFiles::openHandles() const {
    std::size_t open = 0;
    for (const Slot& slot : slots_) {
        std::lock_guard guard(slot.mutex);
        open += slot.file != nullptr;
    }
    return open;
}

std::uint16_t ProcessFiles::lockRange(std::uint16_t handle, const Range* unlock, const Range* lock) {
    return withOpenFile(handle, [&](OpenFile& file) -> std::uint16_t {
        if (unlock != nullptr) {
            if (!file.locks->unlock(&file, unlock->offset, unlock->length)) return code::kNotLocked;
            file.unlockHost(unlock->offset, unlock->length);
        }
        if (lock != nullptr) {
            if (!file.locks->lock(&file, lock->offset, lock->length)) return code::kLockViolation;
            if (!file.lockHost(lock->offset, lock->length)) {
                file.locks->unlock(&file, lock->offset, lock->length);
                return code::kLockViolation;
            }
        }
        return code::kOk;
    });
}

std::uint16_t ProcessFiles::withDescriptor(std::uint16_t handle, bool writing,
                                           const std::function<std::uint16_t(int fd)>& work) {
    return withOpenFile(handle, [&](OpenFile& file) -> std::uint16_t {
        if (writing && !file.writes) return code::kAccessDenied;
        files_.countCall();
        return work(file.fd);
    });
}

void ProcessFiles::closeAll() {
    for (std::size_t i = 0; i < kSlots; ++i) close(static_cast<std::uint16_t>(i));
}

std::shared_ptr<OpenFile> ProcessFiles::copyOf(const OpenFile& file) {
    int fd = -1;
    if (file.fd >= 0) {
        // A descriptor of the same open file description, so the host's
        // locks, a stream's position and its mode carry over.
        files_.countCall();
        fd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, kStandardHandles);
        if (fd < 0) return nullptr;
    }
    auto copy = std::make_shared<OpenFile>(files_, fd);
    copy->key = file.key;
    copy->reads = file.reads;
    copy->writes = file.writes;
    copy->stream = file.stream;
    copy->position = file.position;
    copy->locks = file.locks;
    copy->markers = file.markers;
    if (file.fromMemory) {
        // A memory drive's bytes outlive the kernel; a snapshot is the
        // open's own, so the copy takes one of its own too.
        copy->fromMemory = true;
        copy->copy = file.copy;
        copy->bytes = file.copy.empty() ? file.bytes : std::span<const std::uint8_t>(copy->copy);
    }
    // Admitted as the original was, without a share test against it; a
    // standard handle was never admitted.
    if (!file.admitted) return copy;
    std::lock_guard shares(files_.sharesMutex_);
    const FileSystem::Opener* opener = nullptr;
    for (const FileSystem::Opener& o : files_.shares_[file.key])
        if (o.ticket == file.ticket) opener = &o;
    if (opener != nullptr) {
        copy->ticket = files_.nextTicket_++;
        FileSystem::Opener admitted = *opener;
        admitted.ticket = copy->ticket;
        files_.shares_[file.key].push_back(admitted);
        copy->admitted = true;
    }
    return copy;
}

void ProcessFiles::install(std::size_t index, std::shared_ptr<OpenFile> file) {
    {
        std::lock_guard guard(mutex_);
        reserved_[index] = file != nullptr;
    }
    std::lock_guard guard(slots_[index].mutex);
    slots_[index].file.swap(file);
    // What the slot held, if anything, is closed as `file` goes.
}

void ProcessFiles::inheritFrom(const ProcessFiles& parent) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        std::shared_ptr<OpenFile> copy;
        {
            std::lock_guard guard(parent.slots_[i].mutex);
            const OpenFile* file = parent.slots_[i].file.get();
            if (file == nullptr || file->noInherit) continue;
            copy = copyOf(*file);  // the parent's kernel is this one's
        }
        if (copy) install(i, std::move(copy));
    }
}

void ProcessFiles::setStandardHandle(std::uint16_t handle, int hostFd) {
    if (handle >= kStandardHandles) return;
    std::shared_ptr<OpenFile> file;
    if (hostFd >= 0) files_.countCall();
    const int fd = hostFd < 0 ? -1 : ::fcntl(hostFd, F_DUPFD_CLOEXEC, kStandardHandles);
    if (fd >= 0) {
        file = std::make_shared<OpenFile>(files_, fd);
        files_.countCall();
        const int flags = ::fcntl(fd, F_GETFL);
        const int access = flags < 0 || (flags & O_PATH) ? -1 : flags & O_ACCMODE;
        file->reads = access == O_RDONLY || access == O_RDWR;
        file->writes = access == O_WRONLY || access == O_RDWR;
        file->stream = true;
        struct stat st {};
        files_.countCall();
        if (::fstat(fd, &st) == 0)
            file->key = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        file->locks = files_.locksFor(file->key.first, file->key.second);
    }
    install(handle, std::move(file));
}

std::uint16_t ProcessFiles::duplicate(std::uint16_t handle, std::uint16_t& target) {
    if (target != kNewHandle && target >= kHandleLimit) return code::kInvalidHandle;
    Slot* slot = slotFor(handle);
    if (slot == nullptr) return code::kInvalidHandle;
    std::shared_ptr<OpenFile> copy;
    {
        std::lock_guard guard(slot->mutex);
        if (!slot->file) return code::kInvalidHandle;
        if (target == handle) return code::kOk;
        copy = copyOf(*slot->file);
    }
    if (!copy) return code::kTooManyOpenFiles;
    std::size_t index = target;
    if (target == kNewHandle) {
        index = reserveSlot();
        if (index == kSlots) return code::kTooManyOpenFiles;
    }
    install(index, std::move(copy));
    target = static_cast<std::uint16_t>(index);
    return code::kOk;
}

int ProcessFiles::hostDuplicate(std::uint16_t handle) {
    Slot* slot = slotFor(handle);
    if (slot == nullptr) return -1;
    std::lock_guard guard(slot->mutex);
    if (!slot->file || slot->file->fd < 0) return -1;
    files_.countCall();
    return ::fcntl(slot->file->fd, F_DUPFD_CLOEXEC, kStandardHandles);
}

std::uint16_t ProcessFiles::readStream(OpenFile& file, std::span<std::uint8_t> into, std::uint16_t& count) {
    if (file.locks->count() != 0 && !file.locks->allows(&file, streamPosition(file), into.size()))
        return code::kLockViolation;
    ssize_t n;
    do {
        files_.countCall();
        n = ::read(file.fd, into.data(), into.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return code::kReadFault;
    count = static_cast<std::uint16_t>(n);
    return code::kOk;
}

std::uint16_t ProcessFiles::writeStream(OpenFile& file, std::span<const std::uint8_t> from, std::uint16_t& count) {
    if (file.locks->count() != 0 && !file.locks->allows(&file, streamPosition(file), from.size()))
        return code::kLockViolation;
    // Into a regular file, a write that would end past what a position can
    // say is refused whole, as for any handle; a pipe or a terminal has no
    // such end.
    struct stat st;
    files_.countCall();
    if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        files_.countCall();
        const int flags = ::fcntl(file.fd, F_GETFL);
        const std::uint64_t at =
            flags >= 0 && (flags & O_APPEND) ? static_cast<std::uint64_t>(st.st_size) : streamPosition(file);
        if (at > kLargestPosition || from.size() > kLargestPosition - at) return code::kDiskFull;
    }
    // A pipe or a terminal may take a write in parts.
    std::size_t done = 0;
    while (done < from.size()) {
        files_.countCall();
        const ssize_t n = ::write(file.fd, from.data() + done, from.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == 0) return code::kWriteFault;
    count = static_cast<std::uint16_t>(done);
    return code::kOk;
}

std::uint16_t ProcessFiles::seekStream(OpenFile& file, std::int32_t distance, std::uint16_t method,
                                       std::uint32_t& position) {
    // The target is settled before the descriptor moves, so a refused
    // seek leaves the position where it was.
    files_.countCall();
    const off_t current = ::lseek(file.fd, 0, SEEK_CUR);
    if (current < 0) return errno == ESPIPE ? code::kSeekOnDevice : code::kReadFault;
    std::int64_t base = method == 0 ? 0 : static_cast<std::int64_t>(current);
    if (method == 2)
        if (std::uint16_t rc = hostSize(file, base)) return rc;
    const std::int64_t target = base + distance;
    if (target < 0) return code::kNegativeSeek;
    // A standard handle redirected to a file keeps the 31-bit rule of every
    // handle: beyond it, a position would read as the failure value.
    if (target > static_cast<std::int64_t>(kLargestPosition)) return code::kInvalidParameter;
    files_.countCall();
    if (::lseek(file.fd, static_cast<off_t>(target), SEEK_SET) < 0) return code::kReadFault;
    position = static_cast<std::uint32_t>(target);
    return code::kOk;
}

std::uint64_t ProcessFiles::streamPosition(const OpenFile& file) {
    files_.countCall();
    const off_t at = ::lseek(file.fd, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);  // a pipe has no position: its locks count from 0
}

}  // namespace qrx::zephos
