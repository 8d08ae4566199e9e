// Message retrieval: the record reader, the file cache with the boot-drive
// substitution, and the message service with its error fallback.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/call_context.h"

namespace qrx {

inline constexpr std::uint16_t kMessageFileHeaderSize = 31;
inline constexpr std::uint16_t kMinimumMessageBuffer = 11;

// Reads message `number` of the open file into buffer with its identifier
// prefix. 0 delivered (outLength written), 317 absent, else the host's code.
std::uint16_t ReadMessageRecord(CallContext& call, std::uint16_t handle, std::uint16_t number,
                                FarPtr buffer, std::uint16_t bufferLength, FarPtr outLength);

// Opens an existing message file read-only, shared with all other openers.
std::uint16_t OpenMessageFile(CallContext& call, FarPtr path, FarPtr outHandle);

// Finds the file `name` (spelled `wanted`) as the library looks for it and
// opens it: 0 with the handle at outHandle, else the host's code.
std::uint16_t LocateAndOpenMessageFile(CallContext& call, FarPtr name, std::string_view wanted, FarPtr outHandle);

// What FindMessageFile found: 0 or the host's code, the handle when that is
// 0, and whether the handle belongs to the table (not to be closed).
struct MessageFileLookup {
    std::uint16_t result = 0;
    std::uint16_t handle = 0;
    // A word rather than a bool: the three are returned in one register,
    // and a byte stored beside words and then loaded with them stalls.
    std::uint16_t cached = 0;
};

// Finds and opens a message file by name, remembering the outcome per name.
MessageFileLookup FindMessageFile(CallContext& call, FarPtr name);

// NlFormatFixedLong (ordinal 175) and NlFormatFixed (ordinal 176): exactly
// `width` digits of value in `base`, right-aligned; null for a bad base.
FarPtr NlFormatFixedLong(CallContext& call, std::uint32_t value, FarPtr buffer, std::int16_t base,
                         std::int16_t width);
FarPtr NlFormatFixed(CallContext& call, std::uint16_t value, FarPtr buffer, std::int16_t base,
                     std::int16_t width);

// NlResolveBootDrive (ordinal 181): a leading "?" becomes the boot drive letter.
FarPtr NlResolveBootDrive(CallContext& call, FarPtr path);

// NlGetMessage (ordinal 182).
std::uint16_t NlGetMessage(CallContext& call, FarPtr insertions, std::uint16_t insertionCount,
                           FarPtr buffer, std::uint16_t bufferLength, std::uint16_t number,
                           FarPtr fileName, FarPtr outLength);

}  // namespace qrx
