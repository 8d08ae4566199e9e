// Per-process state of message retrieval: the table of message files found
// so far, the boot drive letter, the lock that keeps one look-up and its
// reads together, and the scratch segments of insertions.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "frame/small_lock.h"

namespace qrx {

class CallContext;

inline constexpr std::size_t kMessageFileNameField = 260;  // 259 characters and a zero
inline constexpr std::size_t kMessageFileCacheSize = 10;

struct MessageFileEntry {
    std::array<char, kMessageFileNameField> name{};  // as the caller passed it
    std::uint16_t length = 0;  // of name, without its zero
    std::uint16_t handle = 0;  // meaningful only when result is 0
    std::uint16_t result = 0;  // 0 opened, else the host's code
};

struct MessageFileCache {
    std::int16_t count = 0;  // entries in use; never decreases
    std::array<MessageFileEntry, kMessageFileCacheSize> entries{};
};

// A scratch segment kept between insertions, taken by one call at a time.
struct ScratchBlock {
    std::atomic<bool> busy{false};
    std::uint16_t selector = 0;  // 0 until first allocated; guarded by busy
    std::uint32_t size = 0;      // bytes, guarded by busy
};
inline constexpr std::size_t kScratchBlocks = 4;

struct MessageState {
    // Held from the cache look-up to the end of the record read, so threads
    // sharing one cached handle never interleave their moves and reads.
    SmallLock lock;
    MessageFileCache cache;
    std::atomic<std::uint8_t> bootDriveLetter{0};  // 0 until first needed
    // A message whose insertions the reader could not put in place as it
    // read (a host without that service, a marker in the component, a
    // record of the absent marker's length) is copied into one of these
    // for the insertion service, rather than into a segment allocated and
    // freed per call; a call that finds all of them taken by other threads
    // allocates one of its own.
    std::array<ScratchBlock, kScratchBlocks> scratch{};
};

// The calling process's message state.
MessageState& messageState(CallContext& call);

}  // namespace qrx
