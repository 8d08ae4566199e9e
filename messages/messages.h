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
// Given insertions, it may put them in place as it reads, in one pass:
// then *inserted is set and 316 tells that the result was cut to the
// buffer; otherwise the text is delivered as read, for the caller to insert.
// Given `delivered`, it also gets the length written to outLength.
std::uint16_t ReadMessageRecord(CallContext& call, std::uint16_t handle, std::uint16_t number,
                                FarPtr buffer, std::uint16_t bufferLength, FarPtr outLength,
                                FarPtr insertions = {}, std::uint16_t insertionCount = 0,
                                bool* inserted = nullptr, std::uint16_t* delivered = nullptr);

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
// The same in the instance's message state already at hand.
struct MessageState;
MessageFileLookup FindMessageFile(CallContext& call, MessageState& state, FarPtr name);

// NlFormatFixedLong (ordinal 175) and NlFormatFixed (ordinal 176): exactly
// `width` digits of value in `base`, right-aligned; null for a bad base.
FarPtr NlFormatFixedLong(CallContext& call, std::uint32_t value, FarPtr buffer, std::int16_t base,
                         std::int16_t width);
FarPtr NlFormatFixed(CallContext& call, std::uint16_t value, FarPtr buffer, std::int16_t base,
                     std::int16_t width);

// NlResolveBootDrive (ordinal 181): a leading "?" becomes the boot drive letter.
FarPtr NlResolveBootDrive(CallContext& call, FarPtr path);

// NlGetMessage (ordinal 182). One call, its first two steps under the
// process's message lock:
// - FindMessageFile compares the name with the cache's entries (as spelled,
//   then with A-Z folded); on a miss it searches the current directory and
//   DPATH, then the boot drive's root, opens the file read-only and shared,
//   and remembers the outcome, failures too. Names of 260 characters or
//   more are never remembered.
// - ReadMessageRecord refuses a buffer below kMinimumMessageBuffer (11),
//   reads the header, the two index entries and the record at position 9 of
//   the buffer, then writes the prefix (component, four digits, type letter,
//   ": "): two positioned reads when the entries lie in the file's first 256
//   bytes, read with the header, else three. A 32-bit index's skip to the
//   entries is a 32-bit product; a 16-bit index keeps the 16-bit one, as no
//   entry of such a file lies past 65535. A record of three bytes "H\r\n" is absent with
//   every buffer size; a record cut by the file's end is delivered as far as
//   it goes.
// - With insertions, the host's read-and-insert service puts them in place
//   as the record is read (316 when the text with them does not fit); where
//   that cannot serve, the text read is copied to a scratch block from which
//   HostInsertMessage writes it back with them.
// - On a failure other than 316, the kernel's own text for the code is
//   fetched and that code returned: a missing file as 318 naming it, an
//   absent message as 317 with its number and the file. On success the
//   text's last character becomes a zero byte.
// A fault anywhere unwinds through guards that give back the lock, the
// frame and a handle opened for this call alone, so the process goes on.
std::uint16_t NlGetMessage(CallContext& call, FarPtr insertions, std::uint16_t insertionCount,
                           FarPtr buffer, std::uint16_t bufferLength, std::uint16_t number,
                           FarPtr fileName, FarPtr outLength);

}  // namespace qrx
