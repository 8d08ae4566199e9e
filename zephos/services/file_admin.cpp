// File services beyond open, read and seek: locks, attributes, names and
// directories. Every path goes through the drive map and the
// case-insensitive resolution of the file layer; far pointers are read
// (and out words checked) before anything is done to a file. The host is
// then asked relative to a descriptor opened beneath the drive's root, never
// by the resolved path, which a link put on the way since could lead out.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/attribute_names.h"
#include "zephos/file_handles.h"
#include "zephos/file_system.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {

namespace {

// The attribute bits: read-only is the file's write permission; hidden,
// system and archive are kept in an extended attribute of the file.
constexpr std::uint16_t kReadOnly = 0x01;
constexpr std::uint16_t kDirectory = 0x10;
constexpr std::uint16_t kStoredBits = 0x02 | 0x04 | 0x20;  // hidden, system, archive

std::uint16_t hostFailure(int error) {
    switch (error) {
        case ENOENT: return code::kFileNotFound;
        case ENOTDIR:
        case ELOOP: return code::kPathNotFound;
        case EEXIST: return code::kFileExists;
        case ENOTEMPTY: return code::kDirectoryNotEmpty;
        case EXDEV: return code::kNotSameDevice;
        case EBUSY: return code::kCurrentDirectory;
        case ENAMETOOLONG: return code::kFilenameTooLong;
        default: return code::kAccessDenied;
    }
}

// A resolved name the host could not reach beneath its drive's root. EXDEV
// is a link put on the way since the name was resolved: refused as resolve
// refuses a link that leads outside.
std::uint16_t reachFailure(int error) { return error == EXDEV ? code::kAccessDenied : hostFailure(error); }

// A file held by a path-only descriptor is reached by name through /proc,
// whose entry for the descriptor leads to that very file. Without /proc the
// name is missing, though the file is not: that is EOPNOTSUPP.
std::string descriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
int withoutProc(int error) { return error == ENOENT ? EOPNOTSUPP : error; }

// The file or directory a resolved path names, opened path-only beneath the
// drive's root, and its status; a link in its place since the path was
// resolved is refused.
std::uint16_t openResolved(FileSystem& files, const ResolvedPath& target, HostDescriptor& file, struct stat& st) {
    if (int error = files.openPathOnly(target.zephos[0], target.host, file)) return reachFailure(error);
    if (::fstat(file.get(), &st) != 0) return hostFailure(errno);
    return S_ISLNK(st.st_mode) ? code::kAccessDenied : code::kOk;
}

std::uint16_t storedBits(const std::string& name) {
    std::uint8_t value[2] = {};
    if (::getxattr(name.c_str(), kAttributeBitsName, value, sizeof value) != sizeof value) return 0;
    return static_cast<std::uint16_t>((value[0] | value[1] << 8) & kStoredBits);
}

// Runs `change` (an *at call, 0 or -1 with errno) on the final name of a
// resolved path, relative to a descriptor of its directory opened beneath
// the drive's root, and turns the outcome into the host's code.
template <class Change>
std::uint16_t changeInParent(FileSystem& files, const ResolvedPath& target, Change change) {
    HostDescriptor directory;
    std::string last;
    if (int error = files.openParent(target.zephos[0], target.host, directory, last)) return reachFailure(error);
    if (change(directory.get(), last.c_str()) != 0) return hostFailure(errno);
    return code::kOk;
}

// The name part of a Zephos path, as the caller spelled it.
std::string lastName(const std::string& zephosPath, std::uint16_t codePage) {
    auto cut = lastSeparator(zephosPath, codePage);
    return cut == std::string::npos ? zephosPath : zephosPath.substr(cut + 1);
}

}  // namespace

std::uint16_t Thread::HostLockRange(std::uint16_t handle, FarPtr unlockRange, FarPtr lockRange) {
    endIfProcessEnding();
    const Memory& mem = memory();
    ProcessFiles::Range unlock, lock;
    if (!unlockRange.isNull())
        unlock = {readLong(mem, unlockRange), readLong(mem, unlockRange + 4)};
    if (!lockRange.isNull()) lock = {readLong(mem, lockRange), readLong(mem, lockRange + 4)};
    return process_.files().lockRange(handle, unlockRange.isNull() ? nullptr : &unlock,
                                      lockRange.isNull() ? nullptr : &lock);
}

std::uint16_t Thread::HostQueryAttributes(FarPtr path, FarPtr outAttribute, std::uint32_t reserved) {
    endIfProcessEnding();
    const Memory& mem = memory();
    const std::string name(readString(mem, path));
    writeSpan(mem, outAttribute, 2);
    if (reserved != 0) return code::kInvalidParameter;
    ResolvedPath target;
    FileSystem& files = process_.kernel().files();
    if (std::uint16_t rc = files.resolve(name, process_.currentDirectory(), target, process_.country().codePage))
        return rc;
    std::uint16_t attribute = target.entry.readOnly ? kReadOnly : 0;
    if (target.entry.directory) attribute |= kDirectory;
    if (!files.isMemoryDrive(target.zephos[0])) {  // a memory drive keeps no stored bits
        HostDescriptor file;
        struct stat st;
        if (std::uint16_t rc = openResolved(files, target, file, st)) return rc;
        attribute |= storedBits(descriptorName(file.get()));
    }
    writeWord(mem, outAttribute, attribute);
    return code::kOk;
}

std::uint16_t Thread::HostSetAttributes(FarPtr path, std::uint16_t attribute, std::uint32_t reserved) {
    endIfProcessEnding();
    const std::string name(readString(memory(), path));
    if (reserved != 0 || (attribute & ~(kReadOnly | kStoredBits | kDirectory)) != 0)
        return code::kInvalidParameter;
    ResolvedPath target;
    FileSystem& files = process_.kernel().files();
    if (std::uint16_t rc = files.resolve(name, process_.currentDirectory(), target, process_.country().codePage))
        return rc;
    // The directory bit may be written back as read, not changed.
    if (((attribute & kDirectory) != 0) != target.entry.directory) return code::kInvalidParameter;
    if (files.isMemoryDrive(target.zephos[0])) return code::kAccessDenied;  // read-only
    // One path-only descriptor serves the status, the mode and the stored
    // bits, so all three are of one file; opening it takes no read or
    // write access to the file, and opens no device or pipe for real.
    HostDescriptor file;
    struct stat st;
    if (std::uint16_t rc = openResolved(files, target, file, st)) return rc;
    const std::string own = descriptorName(file.get());
    // Read-only takes every write permission away from a file; clearing it
    // gives the owner's back. A directory's permissions are left as they
    // are: read-only never kept anyone from creating, renaming or deleting
    // the files in a directory, and a directory without write permission
    // would do just that, to its owner too.
    const mode_t old = st.st_mode & 07777;
    const mode_t mode = S_ISDIR(st.st_mode)       ? old
                        : (attribute & kReadOnly) ? old & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH}
                                                  : old | S_IWUSR;
    // The other bits where the file system keeps extended attributes;
    // where it does not, only the read-only bit is kept. A user extended
    // attribute can be written only while the file is writable to its
    // owner, so the bits go first, the file made writable for them when it
    // is not, and the mode last.
    const std::uint16_t stored = attribute & kStoredBits;
    if (stored != 0 || storedBits(own) != 0) {
        if ((old & S_IWUSR) == 0 && ::chmod(own.c_str(), old | S_IWUSR) != 0) return hostFailure(withoutProc(errno));
        const std::uint8_t value[2] = {static_cast<std::uint8_t>(stored), static_cast<std::uint8_t>(stored >> 8)};
        if (::setxattr(own.c_str(), kAttributeBitsName, value, sizeof value, 0) != 0) {
            const int error = withoutProc(errno);
            if (error != ENOTSUP && error != EPERM) {
                if ((old & S_IWUSR) == 0) ::chmod(own.c_str(), old);  // as it was; the refusal is what counts
                return hostFailure(error);
            }
        }
    }
    if (::chmod(own.c_str(), mode) != 0) return hostFailure(withoutProc(errno));
    return code::kOk;
}

std::uint16_t Thread::HostRename(FarPtr oldPath, FarPtr newPath, std::uint32_t reserved) {
    endIfProcessEnding();
    const std::string from(readString(memory(), oldPath));
    const std::string to(readString(memory(), newPath));
    if (reserved != 0) return code::kInvalidParameter;
    FileSystem& files = process_.kernel().files();
    const std::string current = process_.currentDirectory();
    ResolvedPath source, target;
    if (std::uint16_t rc = files.resolve(from, current, source, process_.country().codePage)) return rc;
    const std::uint16_t targetRc = files.resolve(to, current, target, process_.country().codePage);
    if (targetRc != code::kOk && targetRc != code::kFileNotFound) return targetRc;
    // Both names on one drive: the host cannot move a file between drives.
    if (source.zephos[0] != target.zephos[0]) return code::kNotSameDevice;
    if (source.zephos.size() <= 3) return code::kAccessDenied;  // a drive's root
    if (files.isMemoryDrive(source.zephos[0])) return code::kAccessDenied;  // read-only
    // Only the same file under another spelling may be "renamed onto".
    if (targetRc == code::kOk &&
        (target.entry.device != source.entry.device || target.entry.inode != source.entry.inode))
        return code::kFileExists;
    if (files.isOpen(source.entry.device, source.entry.inode)) return code::kSharingViolation;
    HostDescriptor sourceDirectory, targetDirectory;
    std::string sourceName, targetName;
    if (int error = files.openParent(source.zephos[0], source.host, sourceDirectory, sourceName))
        return reachFailure(error);
    if (int error = files.openParent(target.zephos[0], target.host, targetDirectory, targetName))
        return reachFailure(error);
    if (targetRc == code::kOk) targetName = lastName(target.zephos, process_.country().codePage);
    if (::renameat2(sourceDirectory.get(), sourceName.c_str(), targetDirectory.get(), targetName.c_str(),
                    targetRc == code::kOk ? 0 : RENAME_NOREPLACE) != 0)
        return hostFailure(errno);
    return code::kOk;
}

std::uint16_t Thread::HostDelete(FarPtr path, std::uint32_t reserved) {
    endIfProcessEnding();
    const std::string name(readString(memory(), path));
    if (reserved != 0) return code::kInvalidParameter;
    ResolvedPath target;
    FileSystem& files = process_.kernel().files();
    if (std::uint16_t rc = files.resolve(name, process_.currentDirectory(), target, process_.country().codePage))
        return rc;
    if (target.entry.directory || target.entry.readOnly) return code::kAccessDenied;
    if (files.isOpen(target.entry.device, target.entry.inode)) return code::kSharingViolation;
    return changeInParent(files, target, [](int dir, const char* last) { return ::unlinkat(dir, last, 0); });
}

std::uint16_t Thread::HostMakeDir(FarPtr path, std::uint32_t reserved) {
    endIfProcessEnding();
    const std::string name(readString(memory(), path));
    if (reserved != 0) return code::kInvalidParameter;
    ResolvedPath target;
    FileSystem& files = process_.kernel().files();
    const std::uint16_t rc = files.resolve(name, process_.currentDirectory(), target, process_.country().codePage);
    if (rc == code::kOk) return code::kFileExists;
    if (rc != code::kFileNotFound) return rc;
    if (files.isMemoryDrive(target.zephos[0])) return code::kAccessDenied;  // read-only
    return changeInParent(files, target, [](int dir, const char* last) { return ::mkdirat(dir, last, 0777); });
}

std::uint16_t Thread::HostRemoveDir(FarPtr path, std::uint32_t reserved) {
    endIfProcessEnding();
    const std::string name(readString(memory(), path));
    if (reserved != 0) return code::kInvalidParameter;
    ResolvedPath target;
    const std::string current = process_.currentDirectory();
    FileSystem& files = process_.kernel().files();
    std::uint16_t rc = files.resolve(name, current, target, process_.country().codePage);
    if (rc == code::kFileNotFound) return code::kPathNotFound;
    if (rc != code::kOk) return rc;
    if (!target.entry.directory) return code::kPathNotFound;
    // A drive's root, and the directory the process stands in, stay.
    ResolvedPath here;
    if (target.zephos.size() <= 3 ||
        (files.resolve(current, current, here, process_.country().codePage) == code::kOk &&
         here.entry.device == target.entry.device && here.entry.inode == target.entry.inode))
        return code::kCurrentDirectory;
    return changeInParent(files, target,
                          [](int dir, const char* last) { return ::unlinkat(dir, last, AT_REMOVEDIR); });
}

std::uint16_t Thread::HostChangeDir(FarPtr path, std::uint32_t reserved) {
    endIfProcessEnding();
    const std::string name(readString(memory(), path));
    if (reserved != 0) return code::kInvalidParameter;
    ResolvedPath target;
    std::uint16_t rc =
        process_.kernel().files().resolve(name, process_.currentDirectory(), target, process_.country().codePage);
    if (rc == code::kFileNotFound) return code::kPathNotFound;
    if (rc != code::kOk) return rc;
    if (!target.entry.directory) return code::kPathNotFound;
    process_.setCurrentDirectory(target.zephos);
    return code::kOk;
}

}  // namespace qrx::zephos
