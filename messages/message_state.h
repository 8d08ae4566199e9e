// Per-process state of message retrieval: the table of message files found
// so far, the boot drive letter, and the lock that keeps one look-up and
// its reads together.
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

struct MessageState {
    // Held from the cache look-up to the end of the record read, so threads
    // sharing one cached handle never interleave their moves and reads.
    SmallLock lock;
    MessageFileCache cache;
    std::atomic<std::uint8_t> bootDriveLetter{0};  // 0 until first needed
};

// The calling process's message state.
MessageState& messageState(CallContext& call);

}  // namespace qrx
