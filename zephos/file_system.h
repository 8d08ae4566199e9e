// The kernel's file layer: drive letters over Linux directories, Zephos path
// resolution with case-insensitive name matching, the kernel-wide registry
// of open files that enforces share modes, and the count of host calls the
// file services make.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zephos/kernel_config.h"
#include "zephos/range_locks.h"

namespace qrx::zephos {

class ProcessFiles;
struct OpenFile;

// Longest full path, drive and terminator excluded; a longer one is 206.
inline constexpr std::size_t kMaxPathLength = 259;
// Longest single name; the Linux file systems allow no more.
inline constexpr std::size_t kMaxNameLength = 255;

// What the host says about one directory entry.
struct HostEntry {
    bool directory = false;
    bool regular = false;
    bool readOnly = false;  // no write permission for anyone: the read-only attribute
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool link = false;  // a symbolic link not yet followed (lstat's answer)
};

// The device number given to the files of memory drives.
inline constexpr std::uint64_t kMemoryDevice = ~std::uint64_t{0};

struct ResolvedPath {
    // The full Zephos path: upper-case drive, "\" separators, "." and ".."
    // folded, every name spelled as the caller (or the current directory)
    // spelled it.
    std::string zephos;
    // The Linux path, with the names as found on disk. When only the final
    // name is missing (code 2) it ends in that name as given, so a create
    // can use it.
    std::string host;
    HostEntry entry;  // valid on success
    // For a file of a memory drive: its bytes; host is then empty.
    const MemoryFile* memory = nullptr;
};

// A descriptor the file layer opened for a service; closed when it goes.
class HostDescriptor {
public:
    HostDescriptor() = default;
    HostDescriptor(const HostDescriptor&) = delete;
    HostDescriptor& operator=(const HostDescriptor&) = delete;
    ~HostDescriptor() { reset(); }
    int get() const { return fd_; }
    // Closes the descriptor held, and holds fd (-1: none) instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The offset of a path's last "\\" or "/" that is a character of its own
// (not the second byte of a double-byte character of `codePage`), npos for
// none; and whether the path ends in one.
std::size_t lastSeparator(std::string_view path, std::uint16_t codePage);
bool endsInSeparator(std::string_view path, std::uint16_t codePage);

class FileSystem {
public:
    explicit FileSystem(const KernelConfig& config);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Resolves a Zephos path against a current directory such as C:\WORK.
    // 0 found; 2 all but the final name found (out.zephos and out.host are
    // still set); 3 a directory on the way missing or not a directory;
    // 5 a symbolic link that leads outside the drive's root; 15 unknown
    // drive; 123 a forbidden byte; 206 too long.
    // Under a double-byte code page a byte after a lead byte is part of
    // its character, never a separator or a forbidden byte.
    std::uint16_t resolve(std::string_view path, std::string_view currentDirectory,
                          ResolvedPath& out, std::uint16_t codePage = 437);

    // Each place a search tries, as resolved, and whether it holds the file.
    using SearchObserver = std::function<void(std::string_view candidate, const ResolvedPath& resolved, bool found)>;

    // Searches the ";"-separated directory list for a regular file `name`,
    // after the current directory when currentFirst. found is the full path
    // as resolve spells it. 0, or 2 when no directory holds it. `observe`,
    // when given, sees every place tried, in order.
    std::uint16_t findOnPath(std::string_view list, std::string_view name,
                             std::string_view currentDirectory, bool currentFirst,
                             std::string& found, const SearchObserver* observe = nullptr,
                             std::uint16_t codePage = 437);

    // Every search's places as findOnPath tries them, numbered within their
    // search (0 the first), whoever searches: for a tool that shows where
    // its process looked for a file. Set it while no thread searches; an
    // empty watcher stops watching.
    using SearchWatcher = std::function<void(std::size_t place, std::string_view candidate,
                                             const ResolvedPath& resolved, bool found)>;
    void watchSearches(SearchWatcher watcher) { watcher_ = std::move(watcher); }

    // The Zephos path of a Linux directory through the drive map, the drive
    // with the longest matching root winning; none when no drive holds it or
    // a name in it cannot be spelled on Zephos.
    std::optional<std::string> zephosPathFor(const std::filesystem::path& directory) const;

    // Opens a resolved Linux path of drive `drive` (-1 and ENOENT for a
    // drive of no Linux directory, EACCES for a path not under its root).
    // Unless links are followed, no component may lead outside the drive's
    // root: the host checks that itself (openat2, RESOLVE_BENEATH) where it
    // can, else each component is opened in turn without following links,
    // and a link met on that walk fails with EXDEV, as openat2 fails for
    // one that leaves the root.
    int openHost(char drive, const std::string& hostPath, int flags, unsigned mode = 0);
    // The services that act on a name (rename, delete, make and remove a
    // directory) act on it in its directory, opened the way openHost opens
    // a file, so that a link put in place of a directory on the way since
    // the path was resolved is not followed out of the drive. 0, or the
    // errno; `name` is the final name of hostPath.
    int openParent(char drive, const std::string& hostPath, HostDescriptor& directory, std::string& name);
    // The file or directory of a resolved path itself, as a path-only
    // descriptor (O_PATH) opened the way openHost opens a file; a final
    // link is opened as the link unless links are followed. 0, or the errno.
    int openPathOnly(char drive, const std::string& hostPath, HostDescriptor& out);
    bool isMemoryDrive(char drive) const { return memoryDrive(drive) != nullptr; }
    bool followsLinks() const { return followLinks_; }
    std::uint32_t readSnapshotLimit() const { return readSnapshotLimit_; }

    // Seams for tests only, never set otherwise. afterResolve runs as
    // every resolve returns, with its result, where a test changes the disk
    // as a racing Linux process would before the service's host calls;
    // walkOnly takes the name-by-name walk even where openat2 works. Set
    // them while no service runs: they are read unguarded.
    struct TestSeams {
        std::function<void(const ResolvedPath&)> afterResolve;
        bool walkOnly = false;
    };
    void setTestSeams(TestSeams seams) { seams_ = std::move(seams); }

    // Host calls (open, pread, pwrite, fstat, stat, opendir, readdir...)
    // made so far on behalf of the file services.
    std::uint64_t posixCalls() const { return posixCalls_.load(std::memory_order_relaxed); }

    // True while any kernel handle has the file (device, inode) open.
    bool isOpen(std::uint64_t device, std::uint64_t inode);
    // The byte-range locks of a file, shared by every handle open on it.
    std::shared_ptr<RangeLocks> locksFor(std::uint64_t device, std::uint64_t inode);

private:
    friend class ProcessFiles;
    friend struct OpenFile;

    struct Opener {
        std::uint64_t ticket;
        bool reads, writes, denyRead, denyWrite;
    };
    using FileKey = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

    void countCall(std::uint64_t n = 1) { posixCalls_.fetch_add(n, std::memory_order_relaxed); }
    const std::string* driveRoot(char letter) const;
    const std::vector<MemoryFile>* memoryDrive(char letter) const;
    std::uint16_t resolveNames(std::string_view path, std::string_view currentDirectory, ResolvedPath& out,
                               std::uint16_t codePage);
    std::uint16_t resolveInMemory(const std::vector<MemoryFile>& files,
                                  const std::vector<std::string_view>& names, ResolvedPath& out,
                                  std::uint16_t codePage);
    // Replaces the link `host` by its target, which must lie beneath the
    // canonical root of drive `drive`; 0, 5 when it leads outside, 2 when
    // it leads nowhere.
    std::uint16_t followBeneath(char drive, std::string& host, HostEntry& entry);
    bool statEntry(const std::string& hostPath, HostEntry& out);
    std::optional<std::string> matchName(const std::string& directory, std::string_view name, std::uint16_t codePage);

    // Registers an opener of the file unless its access or sharing clashes
    // with an existing opener's; 32 on a clash.
    std::uint16_t admit(FileKey key, bool reads, bool writes, bool denyRead, bool denyWrite,
                        std::uint64_t& ticket);
    void release(FileKey key, std::uint64_t ticket);

    char bootDrive_;
    std::vector<std::pair<char, std::string>> drives_;  // upper-case letter, Linux root without trailing "/"
    struct DriveRoot {
        std::string canonical;  // the root with every link resolved
        int fd = -1;            // the root opened as a path, for openat2
    };
    std::vector<DriveRoot> roots_;  // parallel to drives_
    std::vector<std::pair<char, std::vector<MemoryFile>>> memoryDrives_;
    bool followLinks_;
    std::uint32_t readSnapshotLimit_;
    std::atomic<std::uint64_t> posixCalls_{0};
    TestSeams seams_;
    SearchWatcher watcher_;

    std::mutex sharesMutex_;
    std::map<FileKey, std::vector<Opener>> shares_;
    std::uint64_t nextTicket_ = 1;

    std::mutex locksMutex_;
    std::map<FileKey, std::weak_ptr<RangeLocks>> locks_;
};

}  // namespace qrx::zephos
