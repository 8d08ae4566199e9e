// The drive map: letters over Linux directories (each root held open so
// that opens can stay beneath it) and over memory drives, and the way back
// from a Linux directory to its Zephos path.
#include "zephos/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "zephos/path_names.h"

namespace qrx::zephos {

using path_names::forbidden;
using path_names::upper;

FileSystem::FileSystem(const KernelConfig& config)
    : bootDrive_(upper(config.bootDrive)), followLinks_(config.followLinks),
      readSnapshotLimit_(config.readSnapshotLimit) {
    for (const auto& [letter, root] : config.drives) {
        // Roots are stored absolute and without a trailing slash: "/srv/c/" becomes "/srv/c". The
        // root directory itself becomes an empty string, which is why later code reads an empty
        // root as "/".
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
    // Runs once the letters are settled, so a replaced mapping is never opened. roots_ gets one
    // entry per drive in the order of drives_, so equal indexes belong together.
    for (const auto& [drive, root] : drives_) {
        DriveRoot r;
        std::error_code ec;
        r.canonical = std::filesystem::weakly_canonical(root.empty() ? "/" : root, ec).string();
        if (ec) r.canonical = root.empty() ? "/" : root;
        // O_PATH gives a handle for lookups beneath the directory without needing read permission
        // on it. If the open fails, the entry stays with a negative descriptor, which the
        // destructor skips.
        r.fd = ::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        roots_.push_back(std::move(r));
    }
    for (const auto& [letter, files] : config.memoryDrives) {
        const char drive = upper(letter);
        if (driveRoot(drive) != nullptr) continue;  // the Linux directory mapped there wins
        // Among memory drives, too, the last one given for a letter wins.
        std::erase_if(memoryDrives_, [&](const auto& d) { return d.first == drive; });
        memoryDrives_.emplace_back(drive, files);
    }
}

FileSystem::~FileSystem() {
    for (const DriveRoot& r : roots_)
        if (r.fd >= 0) ::close(r.fd);
}

// The comparison is exact and the stored letters went through upper, so the letter must be passed
// in that form.
const std::vector<MemoryFile>* FileSystem::memoryDrive(char letter) const {
    for (const auto& [drive, files] : memoryDrives_)
        if (drive == letter) return &files;
    return nullptr;
}

// Null means that no directory is mapped to the letter; an empty string means the drive is "/".
// The pointer leads into drives_ and must not outlive this object.
const std::string* FileSystem::driveRoot(char letter) const {
    for (const auto& [drive, root] : drives_)
        if (drive == letter) return &root;
    return nullptr;
}

// Picks the drive whose root is the deepest prefix of the directory, by text alone, without
// resolving links. With C on /srv and D on /srv/data, /srv/data/logs gives D:\logs. Whole elements
// are compared, so /srv/database falls under C.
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
        if (root.size() > target.size() || !std::equal(root.begin(), root.end(), target.begin()))
            continue;
        // Two letters on the same root tie, and the one mapped first is kept.
        if (best == nullptr || root.size() > bestDepth) {
            best = &drive;
            bestDepth = root.size();
        }
    }
    if (best == nullptr) return std::nullopt;

    std::string out{best->first, ':', '\\'};
    for (std::size_t i = bestDepth; i < target.size(); ++i) {
        const std::string& name = target[i];
        // One element that a Zephos path can't express gives up the whole result rather than
        // returning an altered name.
        if (name == ".." || name.size() > kMaxNameLength ||
            std::any_of(name.begin(), name.end(), [](char c) { return forbidden(c) || c == '\\'; }))
            return std::nullopt;
        // The drive prefix already ends in a backslash, so the first element adds none and a
        // drive's own root comes out as C:\.
        if (i > bestDepth) out += '\\';
        out += name;
    }
    if (out.size() > kMaxPathLength) return std::nullopt;
    return out;
}

}  // namespace qrx::zephos
