// The file services of the runtime: open from an open-flag word, read
// riding out locked ranges, write, move the file pointer, lock ranges with
// retries, test and change the read-only state, rename, delete, and tag a
// file with a text attribute. Handles are the host's, passed unchanged.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

// OpenFlags bits.
namespace open_flags {
inline constexpr std::uint16_t kAccess = 0x0003;
inline constexpr std::uint16_t kAppend = 0x0008;
inline constexpr std::uint16_t kNoInherit = 0x0080;
inline constexpr std::uint16_t kCreate = 0x0100;
inline constexpr std::uint16_t kTruncate = 0x0200;
inline constexpr std::uint16_t kExclusive = 0x0400;
}  // namespace open_flags

// NlRead's and NlLockRange's retries: attempts and the pause after each.
inline constexpr int kLockedAttempts = 10;
inline constexpr std::uint32_t kLockedPauseMs = 1000;
// The area TextAttributeList is assembled in, and the room it leaves for
// the name and the text together.
inline constexpr std::uint16_t kTextAttributeArea = 92;
inline constexpr std::uint16_t kTextAttributeRoom = 78;

// NlCheckAccess (ordinal 6)
std::uint32_t NlCheckAccess(CallContext& call, FarPtr name, std::uint16_t mode);
// NlSetPermission (ordinal 11)
std::uint32_t NlSetPermission(CallContext& call, FarPtr name, std::uint16_t permission);
// NlClose (ordinal 12)
std::uint16_t NlClose(CallContext& call, std::uint16_t handle);
// NlCreate (ordinal 13)
std::uint16_t NlCreate(CallContext& call, FarPtr name, std::uint16_t permission);
// NlLockRange (ordinal 39)
std::uint16_t NlLockRange(CallContext& call, std::uint16_t handle, std::uint16_t mode, std::uint32_t length);
// NlSeek (ordinal 41)
std::uint32_t NlSeek(CallContext& call, std::uint16_t handle, std::int32_t distance, std::uint16_t origin);
// NlOpen (ordinal 52)
std::uint16_t NlOpen(CallContext& call, FarPtr name, std::uint16_t flags, std::uint16_t permission);
// NlRead (ordinal 54)
std::uint16_t NlRead(CallContext& call, std::uint16_t handle, FarPtr buffer, std::uint16_t count);
// NlDelete (ordinals 56 and 90)
std::uint32_t NlDelete(CallContext& call, FarPtr name);
// NlRename (ordinal 57)
std::uint32_t NlRename(CallContext& call, FarPtr oldName, FarPtr newName);
// NlTell (ordinal 86)
std::uint32_t NlTell(CallContext& call, std::uint16_t handle);
// NlWrite (ordinal 92)
std::uint16_t NlWrite(CallContext& call, std::uint16_t handle, FarPtr buffer, std::uint16_t count);
// NlWriteTextAttribute (ordinal 174)
std::uint16_t NlWriteTextAttribute(CallContext& call, std::uint16_t handle, FarPtr name, FarPtr text);
// NlOpenShared (ordinal 180)
std::uint16_t NlOpenShared(CallContext& call, FarPtr name, std::uint16_t flags, std::uint16_t share,
                           std::uint16_t permission);

}  // namespace qrx
