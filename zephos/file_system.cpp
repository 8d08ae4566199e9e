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

#include "frame/host_codes.h"
#include "zephos/code_pages.h"

namespace qrx::zephos {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes the host's names may not hold. A ":" is allowed only after the
// drive letter, which is split off before this test.
bool forbidden(char c) {
    // A plain char may be signed, in which case a code page byte such as 0x84 would be negative
    // and count as a control character. The control test also catches a zero byte, which strchr
    // would otherwise match against its terminator.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || std::strchr("<>|\"*?:", c) != nullptr;
}

// The length of the character at `at`: two bytes for a lead byte of a
// double-byte code page with a byte after it, whose second byte may be any
// byte at all, a "\\" or a letter included; one otherwise.
std::size_t characterLength(std::string_view text, std::size_t at, std::uint16_t codePage) {
    return at + 1 < text.size() && isLeadByte(codePage, static_cast<std::uint8_t>(text[at])) ? 2 : 1;
}

// A forbidden byte that is a character of its own, not a trail byte.
bool holdsForbidden(std::string_view text, std::uint16_t codePage) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = characterLength(text, at, codePage);
        if (n == 1 && forbidden(text[at])) return true;
        at += n;
    }
    return false;
}

// Names are equal when they differ only in the case of A to Z; other bytes
// belong to the code page and compare exactly, a double-byte character as
// a whole.
bool sameName(std::string_view a, std::string_view b, std::uint16_t codePage) {
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size();) {
        const std::size_t n = characterLength(a, at, codePage);
        if (n == 2) {
            if (a.substr(at, 2) != b.substr(at, 2)) return false;
        } else if (upper(a[at]) != upper(b[at])) {
            return false;
        }
        at += n;
    }
    return true;
}

// Splits off an "X:" prefix; 0 when there is none.
char splitDrive(std::string_view& path) {
    // "c:dir" gives 'C' and leaves "dir", which is still relative. "c:\dir" leaves "\dir", which
    // is rooted. A path without a prefix is left as it was.
    if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) {
        char drive = upper(path[0]);
        path.remove_prefix(2);
        return drive;
    }
    return 0;
}

// Appends the names of `path` to `names`, folding "." and "..". A ".."
// at the root stays at the root.
void appendNames(std::string_view path, std::vector<std::string_view>& names, std::uint16_t codePage) {
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = at;
        while (end < path.size() && !isSeparator(path[end])) end += characterLength(path, end, codePage);
        std::string_view name = path.substr(at, end - at);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
}

// A drive mapped to "/" has an empty root string, so the join gives "/name" there and not
// "//name".
std::string hostJoin(const std::string& directory, std::string_view name) {
    std::string out = directory;
    out += '/';
    out += name;
    return out;
}

}  // namespace

bool endsInSeparator(std::string_view path, std::uint16_t codePage) {
    return lastSeparator(path, codePage) + 1 == path.size() && !path.empty();
}

std::size_t lastSeparator(std::string_view path, std::uint16_t codePage) {
    std::size_t last = std::string_view::npos;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t n = characterLength(path, at, codePage);
        if (n == 1 && isSeparator(path[at])) last = at;
        at += n;
    }
    return last;
}

FileSystem::FileSystem(const KernelConfig& config)
    : bootDrive_(upper(config.bootDrive)), followLinks_(config.followLinks),
      readSnapshotLimit_(config.readSnapshotLimit) {
    for (const auto& [letter, root] : config.drives) {
        // Trailing slashes are stripped so that a "/name" can be appended to each root; "/" itself
        // becomes the empty string. Code that hands a root to the host must turn the empty string
        // back into "/".
        std::string host = std::filesystem::absolute(root).lexically_normal().string();
        while (!host.empty() && host.back() == '/') host.pop_back();
        char drive = upper(letter);
        auto same = std::find_if(drives_.begin(), drives_.end(),
                                 [&](const auto& d) { return d.first == drive; });
        if (same != drives_.end())
            same->second = std::move(host);  // a later mapping of a letter wins
        else
            drives_.emplace_back(drive, std::move(host));
    }
    // One DriveRoot is pushed for each drive in the same order, even when canonicalising or
    // opening fails. Skipping one would pair later drives with the wrong root.
    for (const auto& [drive, root] : drives_) {
        DriveRoot r;
        std::error_code ec;
        r.canonical = std::filesystem::weakly_canonical(root.empty() ? "/" : root, ec).string();
        if (ec) r.canonical = root.empty() ? "/" : root;
        // O_PATH gives a descriptor that serves only as a starting point for openat and its kin.
        // It is -1 when the directory cannot be opened now; openHost then tries again at each
        // call.
        r.fd = ::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        roots_.push_back(std::move(r));
    }
    for (const auto& [letter, files] : config.memoryDrives) {
        const char drive = upper(letter);
        if (driveRoot(drive) != nullptr) continue;  // the Linux directory mapped there wins
        // An earlier memory drive of the same letter is removed first, so here too the last
        // mapping wins.
        std::erase_if(memoryDrives_, [&](const auto& d) { return d.first == drive; });
        memoryDrives_.emplace_back(drive, files);
    }
}

FileSystem::~FileSystem() {
    for (const DriveRoot& r : roots_)
        if (r.fd >= 0) ::close(r.fd);
}

// Letters are stored in upper case and compared exactly, so the caller passes an upper-case
// letter, as splitDrive returns it.
const std::vector<MemoryFile>* FileSystem::memoryDrive(char letter) const {
    for (const auto& [drive, files] : memoryDrives_)
        if (drive == letter) return &files;
    return nullptr;
}

// Null means that the letter has no Linux directory. An empty string is a valid root, that of "/",
// so callers test the pointer and not the text.
const std::string* FileSystem::driveRoot(char letter) const {
    for (const auto& [drive, root] : drives_)
        if (drive == letter) return &root;
    return nullptr;
}

// Fills the entry from the host's stat data. On failure it returns false and leaves the entry as
// it was.
bool FileSystem::statEntry(const std::string& hostPath, HostEntry& out) {
    struct stat st;
    countCall();
    const char* path = hostPath.empty() ? "/" : hostPath.c_str();
    // The drive's root is taken as mapped, even when it is a link itself.
    const bool isRoot = std::any_of(drives_.begin(), drives_.end(), [&](const auto& d) { return d.second == hostPath; });
    // Unless links are followed, lstat reports a link as a link, which is what sends resolveNames
    // to followBeneath.
    if ((followLinks_ || isRoot ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return false;
    out = {};
    out.link = S_ISLNK(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.regular = S_ISREG(st.st_mode);
    // Read-only means that no class of user has a write bit: mode 0444 is read-only, 0464 is not.
    // Whether this process may write is not asked.
    out.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// The entry of `directory` whose name matches `name` but for case. Of
// several, the least in byte order, so that the choice does not depend on
// the order the directory lists them in.
std::optional<std::string> FileSystem::matchName(const std::string& directory, std::string_view name,
                                                 std::uint16_t codePage) {
    countCall();
    DIR* dir = ::opendir(directory.empty() ? "/" : directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> best;
    for (;;) {
        countCall();
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        std::string_view found = entry->d_name;
        if (found == "." || found == "..") continue;
        if (sameName(found, name, codePage) && (!best || found < *best)) best = std::string(found);
    }
    countCall();
    ::closedir(dir);
    return best;
}

std::uint16_t FileSystem::resolve(std::string_view path, std::string_view currentDirectory,
                                  ResolvedPath& out, std::uint16_t codePage) {
    const std::uint16_t rc = resolveNames(path, currentDirectory, out, codePage);
    if (seams_.afterResolve) seams_.afterResolve(out);
    return rc;
}

std::uint16_t FileSystem::resolveNames(std::string_view path, std::string_view currentDirectory,
                                       ResolvedPath& out, std::uint16_t codePage) {
    if (path.size() > kMaxPathLength) return code::kFilenameTooLong;
    std::string_view rest = path;
    char drive = splitDrive(rest);
    if (holdsForbidden(rest, codePage)) return code::kInvalidName;

    std::string_view current = currentDirectory;
    char currentDrive = splitDrive(current);
    if (currentDrive == 0) currentDrive = bootDrive_;
    if (drive == 0) drive = currentDrive;

    // A relative path continues from the current directory on its own
    // drive, and from the root of any other: there is one current
    // directory per process, not one per drive.
    std::vector<std::string_view> names;
    const bool rooted = !rest.empty() && isSeparator(rest.front());
    if (!rooted && drive == currentDrive) appendNames(current, names, codePage);
    appendNames(rest, names, codePage);

    const std::string* root = driveRoot(drive);
    const std::vector<MemoryFile>* inMemory = root == nullptr ? memoryDrive(drive) : nullptr;
    if (root == nullptr && inMemory == nullptr) return code::kInvalidDrive;

    std::string zephos{drive, ':', '\\'};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() > kMaxNameLength) return code::kFilenameTooLong;
        if (i > 0) zephos += '\\';
        zephos += names[i];
    }
    if (zephos.size() > kMaxPathLength) return code::kFilenameTooLong;
    out.zephos = std::move(zephos);
    out.entry = {};
    out.memory = nullptr;
    if (inMemory != nullptr) return resolveInMemory(*inMemory, names, out, codePage);

    std::string host = *root;
    if (names.empty()) {
        if (!statEntry(host, out.entry)) return code::kPathNotFound;
        out.host = host.empty() ? "/" : host;
        return code::kOk;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        HostEntry entry;
        std::string exact = hostJoin(host, names[i]);
        if (statEntry(exact, entry)) {
            host = std::move(exact);
        } else if (auto found = matchName(host, names[i], codePage);
                   found && statEntry(hostJoin(host, *found), entry)) {
            host = hostJoin(host, *found);
        } else if (last) {
            out.host = std::move(exact);
            return code::kFileNotFound;
        } else {
            return code::kPathNotFound;
        }
        if (entry.link) {
            if (std::uint16_t rc = followBeneath(drive, host, entry); rc != code::kOk)
                return rc == code::kFileNotFound && !last ? code::kPathNotFound : rc;
        }
        if (!last && !entry.directory) return code::kPathNotFound;
        if (last) out.entry = entry;
    }
    out.host = std::move(host);
    return code::kOk;
}

// A memory drive holds files in its root only, matched as disk names are:
// the exact spelling first, then the least matching name in byte order.
std::uint16_t FileSystem::resolveInMemory(const std::vector<MemoryFile>& files,
                                          const std::vector<std::string_view>& names, ResolvedPath& out,
                                          std::uint16_t codePage) {
    out.host.clear();
    if (names.empty()) {
        out.entry.directory = true;
        out.entry.readOnly = true;
        out.entry.device = kMemoryDevice;
        return code::kOk;
    }
    if (names.size() > 1) return code::kPathNotFound;
    const MemoryFile* best = nullptr;
    for (const MemoryFile& file : files) {
        if (file.name == names[0]) {
            best = &file;
            break;
        }
        if (sameName(file.name, names[0], codePage) && (best == nullptr || file.name < best->name)) best = &file;
    }
    if (best == nullptr) return code::kFileNotFound;
    out.memory = best;
    out.entry.regular = true;
    out.entry.readOnly = true;
    out.entry.device = kMemoryDevice;
    out.entry.inode = static_cast<std::uint64_t>(best - files.data()) | (static_cast<std::uint64_t>(out.zephos[0]) << 32);
    out.entry.size = best->bytes.size();
    return code::kOk;
}

// Replaces a link by its final target, provided that target lies at or below the drive's root.
// Both sides are compared in canonical form, since the mapped root may itself contain links.
std::uint16_t FileSystem::followBeneath(char drive, std::string& host, HostEntry& entry) {
    const auto at = std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) { return d.first == drive; });
    const std::string& root = roots_[static_cast<std::size_t>(at - drives_.begin())].canonical;
    char real[PATH_MAX];
    countCall();
    if (::realpath(host.c_str(), real) == nullptr) return code::kFileNotFound;
    const std::string_view target = real;
    // The separator must follow the root's text: for root "/srv/c", "/srv/c/x" is beneath but
    // "/srv/cd" is not. The root "/" is tested apart because it already ends in the separator.
    const bool beneath = root == "/" || target == root ||
                         (target.starts_with(root) && target[root.size()] == '/');
    if (!beneath) return code::kAccessDenied;
    // The drive's own spelling of its root, then the rest as found on disk.
    host = *driveRoot(drive) + std::string(root == "/" ? target : target.substr(root.size()));
    // The new path is examined again, as the entry still describes the link. realpath leaves no
    // links, so one found now has appeared in the meantime and counts as not found.
    if (!statEntry(host, entry) || entry.link) return code::kFileNotFound;
    return code::kOk;
}

// Takes over the new descriptor and closes the one held before; -1 just empties the holder.
void HostDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// Opens a path that resolve returned, relative to the drive's root descriptor, so that a link
// swapped in since then cannot lead out of the drive. Returns a descriptor the caller owns, or -1
// with errno set.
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
        // The path is cut down to what follows the root: with base "/srv/c", "/srv/c/a/b" becomes
        // "a/b". Anything not under the base is refused with EACCES before the host is asked.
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
    // Closes a root descriptor opened for this call on every way out and leaves a shared one
    // alone. It keeps errno, which the caller reads after the return and which close may change.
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
        // openat2 rejects a nonzero mode when nothing is to be created, where open would ignore
        // it.
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        // Just these two errors lead to the walk below. Any other, such as a missing file or a
        // path leaving the root, is the answer.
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
        // Opening ".." could climb out of the root one step at a time, so the walk refuses it.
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
            // EXDEV is what openat2 reports for a path leaving the root, so callers see one code
            // from both ways. A regular file in the middle of the path keeps its ENOTDIR.
            errno = link ? EXDEV : error;
        }
        const int saved = errno;
        // Each directory on the way is closed once the next name has been opened from it. The root
        // is left to closeLater, or stays open for later calls.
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

// Opens the directory that holds the path's last name and returns that name apart: "/srv/c/a/f"
// gives a descriptor for "/srv/c/a" and "f". The result is 0 or an errno value, not one of the
// service codes.
int FileSystem::openParent(char drive, const std::string& hostPath, HostDescriptor& directory, std::string& name) {
    // Only a memory drive's paths, which are empty, hold no "/".
    const std::size_t cut = hostPath.find_last_of('/');
    if (cut == std::string::npos) return ENOENT;
    name = hostPath.substr(cut + 1);
    const int fd = openHost(drive, hostPath.substr(0, cut), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Saved before reset, whose close of the old descriptor may overwrite errno.
    const int error = errno;
    directory.reset(fd);
    return fd < 0 ? error : 0;
}

int FileSystem::openPathOnly(char drive, const std::string& hostPath, HostDescriptor& out) {
    // With links not followed, O_NOFOLLOW makes a link in the last place open as itself and not as
    // its target.
    const int fd = openHost(drive, hostPath, O_PATH | O_CLOEXEC | (followLinks_ ? 0 : O_NOFOLLOW));
    const int error = errno;
    out.reset(fd);
    return fd < 0 ? error : 0;
}

std::uint16_t FileSystem::findOnPath(std::string_view list, std::string_view name,
                                     std::string_view currentDirectory, bool currentFirst,
                                     std::string& found, const SearchObserver* observe, std::uint16_t codePage) {
    auto tryPath = [&](std::string_view candidate) {
        ResolvedPath resolved;
        const bool here =
            resolve(candidate, currentDirectory, resolved, codePage) == code::kOk && resolved.entry.regular;
        if (observe) (*observe)(candidate, resolved, here);
        if (!here) return false;
        found = std::move(resolved.zephos);
        return true;
    };

    // The name's own faults are reported as such; a bad directory in the
    // list is only skipped.
    std::string_view bare = name;
    const bool hasDrive = splitDrive(bare) != 0;
    if (name.size() > kMaxPathLength) return code::kFilenameTooLong;
    if (holdsForbidden(bare, codePage)) return code::kInvalidName;
    if (bare.empty()) return code::kFileNotFound;
    // A name with a drive or from the root names one file; no list applies.
    if (hasDrive || isSeparator(bare.front())) return tryPath(name) ? code::kOk : code::kFileNotFound;

    if (currentFirst && tryPath(name)) return code::kOk;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = std::min(list.find(';', at), list.size());
        std::string_view directory = list.substr(at, end - at);
        at = end + 1;
        if (directory.empty()) continue;
        std::string candidate(directory);
        // "X:" alone is the current directory of that drive, not its root.
        const bool driveOnly = candidate.size() == 2 && candidate[1] == ':';
        if (!driveOnly && !endsInSeparator(candidate, codePage)) candidate += '\\';
        candidate += name;
        if (tryPath(candidate)) return code::kOk;
    }
    return code::kFileNotFound;
}

// The reverse of resolve: finds the drive path of a Linux directory from the text alone, without
// looking at the disk. Nothing is returned when no drive covers it or the host could not spell it.
std::optional<std::string> FileSystem::zephosPathFor(const std::filesystem::path& directory) const {
    if (!directory.is_absolute()) return std::nullopt;
    auto elements = [](const std::filesystem::path& p) {
        std::vector<std::string> out;
        for (const auto& e : p.lexically_normal())
            if (!e.empty() && e != "/" && e != ".") out.push_back(e.string());
        return out;
    };
    const std::vector<std::string> target = elements(directory);

    const std::pair<char, std::string>* best = nullptr;
    std::size_t bestDepth = 0;
    for (const auto& drive : drives_) {
        std::vector<std::string> root = elements(drive.second.empty() ? "/" : drive.second);
        // Comparing whole elements keeps "/srv/cd" from counting as beneath "/srv/c".
        if (root.size() > target.size() || !std::equal(root.begin(), root.end(), target.begin()))
            continue;
        // The deepest root wins, which gives the shortest path: with C on /srv and D on /srv/d,
        // /srv/d/x is D:\x. Between equal roots the first mapped is kept.
        if (best == nullptr || root.size() > bestDepth) {
            best = &drive;
            bestDepth = root.size();
        }
    }
    if (best == nullptr) return std::nullopt;

    std::string out{best->first, ':', '\\'};
    for (std::size_t i = bestDepth; i < target.size(); ++i) {
        const std::string& name = target[i];
        // A Linux name may contain a backslash, which would read as a separator here, so it is
        // refused along with the forbidden bytes.
        if (name == ".." || name.size() > kMaxNameLength ||
            std::any_of(name.begin(), name.end(), [](char c) { return forbidden(c) || c == '\\'; }))
            return std::nullopt;
        if (i > bestDepth) out += '\\';
        out += name;
    }
    if (out.size() > kMaxPathLength) return std::nullopt;
    return out;
}

// Registers an open if it agrees with those already there, and hands out the ticket that release
// needs to take it off again. Test and entry happen under one lock, so two conflicting opens
// cannot both pass.
std::uint16_t FileSystem::admit(FileKey key, bool reads, bool writes, bool denyRead, bool denyWrite,
                                std::uint64_t& ticket) {
    std::lock_guard guard(sharesMutex_);
    auto& openers = shares_[key];
    // The test runs both ways: what others deny against what this open wants, and what this open
    // denies against what others have. After an open that reads and denies writing, another reader
    // is admitted, but a writer is refused. A refusal needs an existing opener, so it never leaves
    // an empty list behind.
    for (const Opener& o : openers) {
        if ((o.denyRead && reads) || (o.denyWrite && writes) || (denyRead && o.reads) ||
            (denyWrite && o.writes))
            return code::kSharingViolation;
    }
    ticket = nextTicket_++;
    openers.push_back({ticket, reads, writes, denyRead, denyWrite});
    return code::kOk;
}

// An unknown key or ticket changes nothing. The entry goes with its last opener, which keeps the
// table to files in use.
void FileSystem::release(FileKey key, std::uint64_t ticket) {
    std::lock_guard guard(sharesMutex_);
    auto it = shares_.find(key);
    if (it == shares_.end()) return;
    auto& openers = it->second;
    std::erase_if(openers, [&](const Opener& o) { return o.ticket == ticket; });
    if (openers.empty()) shares_.erase(it);
}

bool FileSystem::isOpen(std::uint64_t device, std::uint64_t inode) {
    std::lock_guard guard(sharesMutex_);
    auto it = shares_.find({device, inode});
    return it != shares_.end() && !it->second.empty();
}

// All opens of one file get the same lock table. The map holds it weakly, so it lives just as long
// as some caller keeps the pointer.
std::shared_ptr<RangeLocks> FileSystem::locksFor(std::uint64_t device, std::uint64_t inode) {
    std::lock_guard guard(locksMutex_);
    std::weak_ptr<RangeLocks>& slot = locks_[{device, inode}];
    std::shared_ptr<RangeLocks> locks = slot.lock();
    if (!locks) {
        // Entries of files no longer open are dropped as new ones come.
        std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
        locks = std::make_shared<RangeLocks>();
        // Looked up anew, because the sweep above also removes the empty entry that slot refers
        // to, and slot must not be used after it.
        locks_[{device, inode}] = locks;
    }
    return locks;
}

}  // namespace qrx::zephos
