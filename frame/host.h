// The Zephos kernel services the library calls. Every argument that names
// caller memory is a far pointer, read and written by the kernel through the
// same checked access as the library's own. Each service returns a 16-bit
// code, 0 meaning success (host_codes.h). The stand-in kernel in zephos/
// implements this for each simulated thread; an emulator implements it over
// its own kernel. Nothing here depends on POSIX.
#pragma once

#include <cstdint>

#include "frame/far_ptr.h"
#include "frame/memory.h"

namespace qrx {

struct CallerRegisters;

// HostOpen flags and mode bits used by the library.
namespace open_flag {
inline constexpr std::uint16_t kOpenIfExists = 0x0001;
inline constexpr std::uint16_t kReplaceIfExists = 0x0002;
inline constexpr std::uint16_t kCreateIfNew = 0x0010;
}  // namespace open_flag
namespace open_mode {
inline constexpr std::uint16_t kReadOnly = 0x0000;
inline constexpr std::uint16_t kWriteOnly = 0x0001;
inline constexpr std::uint16_t kReadWrite = 0x0002;
inline constexpr std::uint16_t kAccessMask = 0x0007;
inline constexpr std::uint16_t kDenyReadWrite = 0x0010;
inline constexpr std::uint16_t kDenyWrite = 0x0020;
inline constexpr std::uint16_t kDenyRead = 0x0030;
inline constexpr std::uint16_t kDenyNone = 0x0040;
inline constexpr std::uint16_t kShareMask = 0x0070;
inline constexpr std::uint16_t kNoInherit = 0x0080;
}  // namespace open_mode
// HostOpen's action word.
namespace open_action {
inline constexpr std::uint16_t kExisted = 1;
inline constexpr std::uint16_t kCreated = 2;
inline constexpr std::uint16_t kReplaced = 3;
}  // namespace open_action
// HostFindFileOnPath control bits.
namespace search_control {
inline constexpr std::uint16_t kCurrentDirFirst = 0x0001;
inline constexpr std::uint16_t kPathIsVariable = 0x0002;
}  // namespace search_control

// The global information segment holds the boot drive (1 = A) at this offset.
inline constexpr std::uint16_t kGlobalInfoBootDrive = 36;

class Host {
public:
    virtual ~Host() = default;

    // The calling process's segments.
    virtual const Memory& memory() const = 0;

    virtual std::uint16_t HostOpen(FarPtr path, FarPtr outHandle, FarPtr outAction,
                                   std::uint32_t size, std::uint16_t attribute,
                                   std::uint16_t flags, std::uint16_t mode,
                                   std::uint32_t reserved) = 0;
    // Read fills at most `count` bytes and reports the count read; 0 at end.
    virtual std::uint16_t HostRead(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                                   FarPtr outCount) = 0;
    virtual std::uint16_t HostWrite(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                                    FarPtr outCount) = 0;
    // method: 0 from the start, 1 from the current position, 2 from the end.
    virtual std::uint16_t HostMoveFilePointer(std::uint16_t handle, std::int32_t distance,
                                              std::uint16_t method, FarPtr outPosition) = 0;
    // One positioned read: the file pointer moved to `offset` from the
    // start, as HostMoveFilePointer with method 0 would move it (with its
    // codes), then at most `count` bytes read there as HostRead would; the
    // pointer ends behind the bytes read. A message costs three of these
    // instead of three moves and three reads.
    virtual std::uint16_t HostReadAt(std::uint16_t handle, std::int32_t offset, FarPtr buffer,
                                     std::uint16_t count, FarPtr outCount) = 0;
    virtual std::uint16_t HostClose(std::uint16_t handle) = 0;
    // Sets the file's size, cutting it back or growing it with zero bytes;
    // the handle must have been opened to write, and the bytes that change
    // must not be locked by another handle. The file pointer stays put.
    virtual std::uint16_t HostSetFileSize(std::uint16_t handle, std::uint32_t size) = 0;
    // Each range is 8 bytes (offset, length: 32 bits each) or null; the
    // unlock is done before the lock.
    virtual std::uint16_t HostLockRange(std::uint16_t handle, FarPtr unlockRange, FarPtr lockRange) = 0;
    // The attribute word of a file or directory (bit 0 read-only).
    virtual std::uint16_t HostQueryAttributes(FarPtr path, FarPtr outAttribute,
                                              std::uint32_t reserved) = 0;
    virtual std::uint16_t HostSetAttributes(FarPtr path, std::uint16_t attribute,
                                            std::uint32_t reserved) = 0;
    virtual std::uint16_t HostRename(FarPtr oldPath, FarPtr newPath, std::uint32_t reserved) = 0;
    virtual std::uint16_t HostDelete(FarPtr path, std::uint32_t reserved) = 0;
    virtual std::uint16_t HostMakeDir(FarPtr path, std::uint32_t reserved) = 0;
    virtual std::uint16_t HostRemoveDir(FarPtr path, std::uint32_t reserved) = 0;
    virtual std::uint16_t HostChangeDir(FarPtr path, std::uint32_t reserved) = 0;
    // level 2: `request` is the 12-byte request naming an attribute list.
    virtual std::uint16_t HostSetExtendedAttributes(std::uint16_t handle, std::uint16_t level,
                                                    FarPtr request, std::uint16_t requestSize) = 0;

    // size 0 asks for 65536 bytes; the block is addressed as selector:0.
    virtual std::uint16_t HostAllocSegment(std::uint16_t size, FarPtr outSelector,
                                           std::uint16_t flags) = 0;
    virtual std::uint16_t HostFreeSegment(Selector selector) = 0;
    // 0 when the segment now has `size` bytes (0 = 65536) in place.
    virtual std::uint16_t HostResizeSegment(std::uint16_t size, Selector selector) = 0;
    // `fullSegments` segments of 65536 bytes and a last one of `lastSize`
    // (0 = none); segment k is at selector + k x HostHugeIncrement.
    virtual std::uint16_t HostAllocHuge(std::uint16_t fullSegments, std::uint16_t lastSize,
                                        FarPtr outSelector, std::uint16_t reserved1,
                                        std::uint16_t reserved2) = 0;
    // The segment's size in bytes, 32 bits.
    virtual std::uint16_t HostQuerySegmentSize(Selector selector, FarPtr outSize) = 0;

    virtual std::uint16_t HostQueryGlobalInfo(FarPtr outGlobalSelector,
                                              FarPtr outLocalSelector) = 0;
    // The value of an environment variable, as a far pointer into the
    // process's environment segment.
    virtual std::uint16_t HostLookupEnv(FarPtr name, FarPtr outValue) = 0;
    // The environment selector and the offset of the program name, which is
    // followed by a zero byte and the arguments.
    virtual std::uint16_t HostQueryCommandLine(FarPtr outEnvironment, FarPtr outOffset) = 0;
    // Three words: process, thread and parent process ids.
    virtual std::uint16_t HostGetProcessId(FarPtr outIds) = 0;
    // Waits for a child to end (option 0: wait). Writes the termination
    // code and the child's result code (a word each) and the child's id.
    virtual std::uint16_t HostWaitChild(std::uint16_t action, std::uint16_t option, FarPtr outCodes,
                                        FarPtr outProcessId, std::uint16_t processId) = 0;
    // Ends the process (action 1: all its threads) with the result code;
    // does not return to the caller.
    virtual std::uint16_t HostTerminate(std::uint16_t action, std::uint16_t resultCode) = 0;
    // Searches a ";"-separated list of directories, or the variable that
    // names one, for `name`, and writes the full path found.
    virtual std::uint16_t HostFindFileOnPath(std::uint16_t control, FarPtr pathOrVariable,
                                             FarPtr name, FarPtr outBuffer,
                                             std::uint16_t bufferLength) = 0;

    virtual std::uint16_t HostLoadLibrary(FarPtr failingName, std::uint16_t failingNameLength,
                                          FarPtr moduleName, FarPtr outHandle) = 0;
    // The entry is chosen by ordinal, a null selector with the ordinal as
    // offset, or by the far address of its exported name.
    virtual std::uint16_t HostResolveEntry(std::uint16_t module, FarPtr entry,
                                           FarPtr outAddress) = 0;

    // Replaces %1 to %9 in `text` by the insertion texts; 316 when the result
    // is cut to the buffer.
    virtual std::uint16_t HostInsertMessage(FarPtr insertions, std::uint16_t count, FarPtr text,
                                            std::uint16_t textLength, FarPtr buffer,
                                            std::uint16_t bufferLength, FarPtr outLength) = 0;
    // A positioned read as HostReadAt makes it (its codes, the file pointer
    // behind the bytes read) whose bytes go into buffer as a message text:
    // the first `verbatim` bytes as they are, then the rest with %1 to %9
    // replaced as HostInsertMessage replaces them, cut to bufferLength. The
    // text thus passes from the file to the buffer once. outCounts receives
    // two words: the bytes read and the length delivered; 316 when the
    // result was cut. A host that does not offer it returns 1 (invalid
    // function) having done nothing, and the caller reads and inserts apart.
    virtual std::uint16_t HostReadInsertAt(std::uint16_t handle, std::int32_t offset, std::uint16_t count,
                                           std::uint16_t verbatim, FarPtr insertions,
                                           std::uint16_t insertionCount, FarPtr buffer,
                                           std::uint16_t bufferLength, FarPtr outCounts) {
        (void)handle, (void)offset, (void)count, (void)verbatim, (void)insertions, (void)insertionCount;
        (void)buffer, (void)bufferLength, (void)outCounts;
        return 1;
    }
    // A message of a message file, by default the kernel's own system file.
    virtual std::uint16_t HostFetchSystemMessage(FarPtr insertions, std::uint16_t count,
                                                 FarPtr buffer, std::uint16_t bufferLength,
                                                 std::uint16_t number, FarPtr fileName,
                                                 FarPtr outLength) = 0;

    // A copy of a module's resource in a new read-only segment, addressed
    // at offset 0; its size is the segment's. The tools use it; the
    // library itself never does.
    virtual std::uint16_t HostGetResource(std::uint16_t module, std::uint16_t kind, std::uint16_t id,
                                          FarPtr outSelector) = 0;

    virtual std::uint16_t HostSleep(std::uint32_t milliseconds) = 0;
    virtual std::uint16_t HostTone(std::uint16_t frequency, std::uint16_t milliseconds) = 0;
    // Record: hour, minute, second, hundredths, day, month (bytes), year
    // (word), minutes from UTC (word), weekday (byte); 11 bytes.
    virtual std::uint16_t HostGetDateTime(FarPtr outRecord) = 0;

    // Country services. `country` is a record of country and code page
    // (two words, 0 and 0 for the process's own).
    virtual std::uint16_t HostUppercase(std::uint16_t length, FarPtr country, FarPtr buffer) = 0;
    // Lead-byte ranges as (first, last) byte pairs, ending with 0, 0.
    virtual std::uint16_t HostQueryDbcsRanges(std::uint16_t length, FarPtr country, FarPtr buffer) = 0;

    // The processor's port instructions. Without the I/O privilege they
    // raise the protection fault, as the instructions would.
    virtual std::uint8_t PortInByte(std::uint16_t port) = 0;
    virtual void PortOutByte(std::uint16_t port, std::uint8_t value) = 0;

    // The processor's far call to a routine of another module by its far
    // address (from HostResolveEntry), far cdecl: the caller has pushed the
    // arguments at `args`, its SS:SP. Returns DX:AX. A fault in the callee
    // is raised in the caller, as it is on the processor. A host that
    // knows no such routine raises the fault of a jump to a bad address.
    virtual std::uint32_t CallEntry(FarPtr entry, const CallerRegisters& registers, FarPtr args) {
        (void)registers;
        (void)args;
        throw ProtectionFault(ProtectionFault::Kind::NotPresent, entry, 0);
    }
};

inline constexpr std::uint16_t kDateTimeRecordSize = 11;

}  // namespace qrx
