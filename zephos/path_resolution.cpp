// Zephos path resolution: a path against the current directory, each name
// matched on disk but for case, links kept beneath the drive's root, and
// the search of a directory list for a file.
#include "zephos/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frame/host_codes.h"
#include "zephos/code_pages.h"
#include "zephos/path_names.h"

namespace qrx::zephos {

using path_names::forbidden;
using path_names::upper;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

bool FileSystem::statEntry(const std::string& hostPath, HostEntry& out) {
    struct stat st;
    countCall();
    const char* path = hostPath.empty() ? "/" : hostPath.c_str();
    // The drive's root is taken as mapped, even when it is a link itself.
    const bool isRoot = std::any_of(drives_.begin(), drives_.end(), [&](const auto& d) { return d.second == hostPath; });
    if ((followLinks_ || isRoot ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return false;
    out = {};
    out.link = S_ISLNK(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.regular = S_ISREG(st.st_mode);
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

std::uint16_t FileSystem::followBeneath(char drive, std::string& host, HostEntry& entry) {
    const auto at = std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) { return d.first == drive; });
    const std::string& root = roots_[static_cast<std::size_t>(at - drives_.begin())].canonical;
    char real[PATH_MAX];
    countCall();
    if (::realpath(host.c_str(), real) == nullptr) return code::kFileNotFound;
    const std::string_view target = real;
    const bool beneath = root == "/" || target == root ||
                         (target.starts_with(root) && target[root.size()] == '/');
    if (!beneath) return code::kAccessDenied;
    // The drive's own spelling of its root, then the rest as found on disk.
    host = *driveRoot(drive) + std::string(root == "/" ? target : target.substr(root.size()));
    if (!statEntry(host, entry) || entry.link) return code::kFileNotFound;
    return code::kOk;
}

std::uint16_t FileSystem::findOnPath(std::string_view list, std::string_view name,
                                     std::string_view currentDirectory, bool currentFirst,
                                     std::string& found, const SearchObserver* observe, std::uint16_t codePage) {
    std::size_t place = 0;
    auto tryPath = [&](std::string_view candidate) {
        ResolvedPath resolved;
        const bool here =
            resolve(candidate, currentDirectory, resolved, codePage) == code::kOk && resolved.entry.regular;
        if (observe) (*observe)(candidate, resolved, here);
        if (watcher_) watcher_(place++, candidate, resolved, here);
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

}  // namespace qrx::zephos
