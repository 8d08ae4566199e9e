// The kernel-wide registry of open files: the share modes every kernel
// handle on a file must admit, and the byte-range locks they share.
#include "zephos/file_system.h"

#include <mutex>

#include "frame/host_codes.h"

namespace qrx::zephos {

std::uint16_t FileSystem::admit(FileKey key, bool reads, bool writes, bool denyRead, bool denyWrite,
                                std::uint64_t& ticket) {
    std::lock_guard guard(sharesMutex_);
    auto& openers = shares_[key];
    for (const Opener& o : openers) {
        if ((o.denyRead && reads) || (o.denyWrite && writes) || (denyRead && o.reads) ||
            (denyWrite && o.writes))
            return code::kSharingViolation;
    }
    ticket = nextTicket_++;
    openers.push_back({ticket, reads, writes, denyRead, denyWrite});
    return code::kOk;
}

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

std::shared_ptr<RangeLocks> FileSystem::locksFor(std::uint64_t device, std::uint64_t inode) {
    std::lock_guard guard(locksMutex_);
    std::weak_ptr<RangeLocks>& slot = locks_[{device, inode}];
    std::shared_ptr<RangeLocks> locks = slot.lock();
    if (!locks) {
        // Entries of files no longer open are dropped as new ones come.
        std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
        locks = std::make_shared<RangeLocks>();
        locks_[{device, inode}] = locks;
    }
    return locks;
}

}  // namespace qrx::zephos
