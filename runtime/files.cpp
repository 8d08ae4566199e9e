/*
 * Carries out file requests on emulated far pointers by calling the host. A host call that yields
 * a value stores it in a LocalFrame, scratch space in the emulated memory, and the code reads it
 * back only after the call succeeds. NlCreate and NlOpen end in NlOpenShared, which builds the
 * host's action and mode words; NlTell, NlLockRange and append opens rely on NlSeek. Host failures
 * of opens and handle calls go through RecordHostError, those of the access, permission, delete
 * and rename calls through NlFailureReturn, while NlWriteTextAttribute returns the host's code as
 * it is.
 */
#include "runtime/files.h"

#include "frame/far_access.h"
#include "frame/frame.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"
#include "runtime/process_services.h"
#include "runtime/runtime_data.h"

namespace qrx {

namespace {

constexpr std::uint32_t kFailure32 = 0xFFFFFFFFu;
constexpr std::uint16_t kFailure16 = 0xFFFF;

constexpr std::uint16_t kReadOnlyAttribute = 0x0001;
constexpr std::uint16_t kWritablePermission = 0x0080;
constexpr std::uint16_t kReadableOnlyPermission = 0x0100;
constexpr std::uint16_t kWantWrite = 0x0002;
constexpr std::uint16_t kDefaultShare = 0x40;    // deny nothing
constexpr std::uint16_t kExclusiveShare = 0x10;  // deny reading and writing
constexpr std::uint16_t kModeBits = 0x0083;      // access and no-inherit

constexpr std::uint16_t kTextType = 0xFFFD;
constexpr std::uint16_t kRequestSize = 12;

}  // namespace

// NlCheckAccess (ordinal 6)
std::uint32_t NlCheckAccess(CallContext& call, FarPtr name, std::uint16_t mode) {
    LocalFrame frame(call, 2);
    if (call.host.HostQueryAttributes(name, frame.at(), 0) != code::kOk) return NlFailureReturn(call);
    const std::uint16_t attribute = readWord(call.memory, frame.at());
    // Only a request with the write bit can fail on the attribute; for other modes a successful
    // query is enough.
    if ((mode & kWantWrite) && (attribute & kReadOnlyAttribute)) return NlFailureReturn(call);
    return 0;
}

// NlSetPermission (ordinal 11)
std::uint32_t NlSetPermission(CallContext& call, FarPtr name, std::uint16_t permission) {
    LocalFrame frame(call, 2);
    if (call.host.HostQueryAttributes(name, frame.at(), 0) != code::kOk) return NlFailureReturn(call);
    // The current word is changed and written back whole, so the other attribute bits survive:
    // 0x0021 with permission 0x0080 becomes 0x0020.
    std::uint16_t attribute = readWord(call.memory, frame.at());
    if (permission & kWritablePermission)
        attribute &= static_cast<std::uint16_t>(~kReadOnlyAttribute);
    else
        attribute |= kReadOnlyAttribute;
    if (call.host.HostSetAttributes(name, attribute, 0) != code::kOk) return NlFailureReturn(call);
    return 0;
}

// NlClose (ordinal 12)
std::uint16_t NlClose(CallContext& call, std::uint16_t handle) {
    if (std::uint16_t rc = call.host.HostClose(handle)) return RecordHostError(call, rc);
    return 0;
}

// NlCreate (ordinal 13)
std::uint16_t NlCreate(CallContext& call, FarPtr name, std::uint16_t permission) {
    // The access bits 0x0002 are needed, since NlOpenShared refuses to truncate with access 0. The
    // flags come to 0x0302 and the action to 0x12.
    return NlOpen(call, name, open_flags::kCreate | open_flags::kTruncate | 0x0002, permission);
}

// NlLockRange (ordinal 39)
std::uint16_t NlLockRange(CallContext& call, std::uint16_t handle, std::uint16_t mode, std::uint32_t length) {
    if (mode > 4) return kFailure16;
    // The range starts at the current file pointer, so the caller must seek to it first, for mode
    // 0 as well.
    const std::uint32_t position = NlTell(call, handle);
    if (position == kFailure32) return kFailure16;  // recorded by NlTell
    LocalFrame frame(call, 8);
    writeLong(call.memory, frame.at(0), position);
    writeLong(call.memory, frame.at(4), length);
    std::uint16_t rc;
    if (mode == 0) {
        rc = call.host.HostLockRange(handle, frame.at(), FarPtr{});
    } else {
        // Modes 1 and 3 get ten tries, 2 and 4 a single one. Unlike NlRead, the loop repeats after
        // any host error, not just a lock violation.
        const int attempts = (mode == 1 || mode == 3) ? kLockedAttempts : 1;
        rc = code::kOk;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            rc = call.host.HostLockRange(handle, FarPtr{}, frame.at());
            if (rc == code::kOk) break;
            // The pause follows the last refusal too, so mode 1 sleeps 10 x 1000 ms before failing
            // and mode 2 still sleeps 1000 ms.
            call.host.HostSleep(kLockedPauseMs);
        }
    }
    if (rc != code::kOk) return RecordHostError(call, rc);
    return 0;
}

// NlSeek (ordinal 41)
std::uint32_t NlSeek(CallContext& call, std::uint16_t handle, std::int32_t distance, std::uint16_t origin) {
    LocalFrame frame(call, 4);
    if (std::uint16_t rc = call.host.HostMoveFilePointer(handle, distance, origin, frame.at())) {
        RecordHostError(call, rc);
        return kFailure32;
    }
    return readLong(call.memory, frame.at());
}

// NlOpen (ordinal 52)
std::uint16_t NlOpen(CallContext& call, FarPtr name, std::uint16_t flags, std::uint16_t permission) {
    // Share 0 lets NlOpenShared choose the sharing mode from the flags.
    return NlOpenShared(call, name, flags, 0, permission);
}

// NlRead (ordinal 54)
std::uint16_t NlRead(CallContext& call, std::uint16_t handle, FarPtr buffer, std::uint16_t count) {
    LocalFrame frame(call, 2);
    std::uint16_t rc = code::kOk;
    // A range another handle holds locked may come free: ten tries, each
    // refusal followed by a pause, the last one too.
    for (int attempt = 0; attempt < kLockedAttempts; ++attempt) {
        rc = call.host.HostRead(handle, buffer, count, frame.at());
        if (rc != code::kLockViolation) break;
        call.host.HostSleep(kLockedPauseMs);
    }
    if (rc != code::kOk) return RecordHostError(call, rc);
    return readWord(call.memory, frame.at());
}

// NlDelete (ordinals 56 and 90)
std::uint32_t NlDelete(CallContext& call, FarPtr name) {
    if (call.host.HostDelete(name, 0) != code::kOk) return NlFailureReturn(call);
    return 0;
}

// NlRename (ordinal 57)
std::uint32_t NlRename(CallContext& call, FarPtr oldName, FarPtr newName) {
    if (call.host.HostRename(oldName, newName, 0) != code::kOk) return NlFailureReturn(call);
    return 0;
}

// NlTell (ordinal 86)
std::uint32_t NlTell(CallContext& call, std::uint16_t handle) { return NlSeek(call, handle, 0, 1); }

// NlWrite (ordinal 92)
std::uint16_t NlWrite(CallContext& call, std::uint16_t handle, FarPtr buffer, std::uint16_t count) {
    LocalFrame frame(call, 2);
    if (std::uint16_t rc = call.host.HostWrite(handle, buffer, count, frame.at())) return RecordHostError(call, rc);
    // This is the count the host stored, not the one requested; a caller detects a short write by
    // comparing them.
    return readWord(call.memory, frame.at());
}

// NlWriteTextAttribute (ordinal 174)
std::uint16_t NlWriteTextAttribute(CallContext& call, std::uint16_t handle, FarPtr name, FarPtr text) {
    const Memory& mem = call.memory;
    // If this environment variable is set, tagging is switched off and reported as success before
    // either string is read.
    if (!NlGetEnv(call, runtime_data::at(call.self, runtime_data::kNoSetEaName)).isNull()) return 0;
    const std::string_view nameText = readString(mem, name);
    const std::string_view valueText = readString(mem, text);
    // The list must fit its area: a longer pair is refused, nothing written.
    if (nameText.size() + valueText.size() > kTextAttributeRoom) return code::kBufferOverflow;
    // Both lengths are now at most 78, so the narrowing loses nothing and the name length fits its
    // byte. The room is the 92-byte area less 14 bytes of fixed fields and terminators.
    const auto n = static_cast<std::uint16_t>(nameText.size());
    const auto t = static_cast<std::uint16_t>(valueText.size());

    LocalFrame frame(call, kTextAttributeArea + kRequestSize);
    const FarPtr list = frame.at(0);
    const FarPtr request = frame.at(kTextAttributeArea);
    // The total counts itself. A 5-byte name and 3-byte text give 22: type word at 14, length word
    // at 16, text at 18, final zero at 21.
    writeLong(mem, list, n + t + 14u);
    writeByte(mem, list + 4, 0);
    writeByte(mem, list + 5, static_cast<std::uint8_t>(n));
    // The value's size covers its type word, length word, text and terminator, hence t + 5; the
    // inner length below counts only the last two.
    writeWord(mem, list + 6, static_cast<std::uint16_t>(t + 5));
    writeText(mem, list + 8, nameText);
    writeByte(mem, list + static_cast<std::uint16_t>(8 + n), 0);
    writeWord(mem, list + static_cast<std::uint16_t>(9 + n), kTextType);
    writeWord(mem, list + static_cast<std::uint16_t>(11 + n), static_cast<std::uint16_t>(t + 1));
    writeText(mem, list + static_cast<std::uint16_t>(13 + n), valueText);
    writeByte(mem, list + static_cast<std::uint16_t>(13 + n + t), 0);
    writeFar(mem, request, FarPtr{});
    writeFar(mem, request + 4, list);
    writeLong(mem, request + 8, 0);
    return call.host.HostSetExtendedAttributes(handle, 2, request, kRequestSize);
}

// NlOpenShared (ordinal 180)
std::uint16_t NlOpenShared(CallContext& call, FarPtr name, std::uint16_t flags, std::uint16_t share,
                           std::uint16_t permission) {
    using namespace open_flags;
    const bool create = (flags & kCreate) != 0;
    const bool exclusive = (flags & kExclusive) != 0;
    std::uint16_t action = 0x01;  // open the file if it exists
    // Exclusive without create does not reach this branch; it then affects only the sharing mode.
    if (exclusive && create) {
        action = 0x00;  // fail if it exists; truncate does not apply
    } else if (flags & kTruncate) {
        if ((flags & kAccess) == 0) return kFailure16;  // truncating a read-only open
        action = 0x02;
    }
    // The low digit deals with an existing file, 0x10 with a missing one: create alone gives 0x11,
    // create with exclusive 0x10.
    if (create) action |= 0x10;
    // An explicit share wins over the flags. With share 0, flags 0x0302 give 0x42 and 0x0702 give
    // 0x12; the mask keeps create, truncate and append bits out of the host's mode.
    const std::uint16_t mode = static_cast<std::uint16_t>(
        (flags & kModeBits) | (share != 0 ? share : exclusive ? kExclusiveShare : kDefaultShare));
    // The whole permission word is compared, so 0x0180 creates a writable file.
    const std::uint16_t attribute = create && permission == kReadableOnlyPermission ? 1 : 0;

    LocalFrame frame(call, 4);
    if (std::uint16_t rc = call.host.HostOpen(name, frame.at(0), frame.at(2), 0, attribute, action, mode, 0))
        return RecordHostError(call, rc);
    const std::uint16_t handle = readWord(call.memory, frame.at(0));
    // The move to the end happens once, at opening; NlWrite does not repeat it, so after a later
    // seek data lands at the new position.
    if (flags & kAppend) NlSeek(call, handle, 0, 2);  // its outcome does not matter
    return handle;
}

}  // namespace qrx
