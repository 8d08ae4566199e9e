// Paths and date/time text: joining a drive, directory, name and extension
// into a path and splitting a path into them (double-byte aware, so a
// character whose second byte equals '\' or '.' is no separator), and the
// current date and time as fixed eight-character texts.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

// The output buffers NlSplitPath fills, terminator included: at most this
// many bytes each.
inline constexpr std::uint16_t kDriveBuffer = 3;
inline constexpr std::uint16_t kDirectoryBuffer = 130;
inline constexpr std::uint16_t kNameBuffer = 9;
inline constexpr std::uint16_t kExtensionBuffer = 5;
// NlDateText and NlTimeText write eight characters and a terminator.
inline constexpr std::uint16_t kDateTimeText = 9;

// NlComposePath (ordinal 163): drive letter and ':', the directory with a
// '\' after it unless it ends in a single-byte '\' or '/', the name, and
// the extension with a '.' before it unless it has one. Null or empty
// parts are left out; a null extension ends the path after the name. The
// path is written in one checked write, so an output too small faults
// before any byte of it changes.
void NlComposePath(CallContext& call, FarPtr out, FarPtr drive, FarPtr directory, FarPtr name,
                   FarPtr extension);

// NlSplitPath (ordinal 167): drive ("C:"), directory up to its last
// separator, name and extension (from the last '.' of the name part),
// each cut to its buffer by bytes without splitting a double-byte
// character. Null outputs are not wanted. A lead byte directly before the
// terminator ends the path: it belongs to no part.
void NlSplitPath(CallContext& call, FarPtr path, FarPtr drive, FarPtr directory, FarPtr name,
                 FarPtr extension);

// NlDateText (ordinal 168): MM/DD/YY of the process's local date.
FarPtr NlDateText(CallContext& call, FarPtr buffer);

// NlTimeText (ordinal 169): HH:MM:SS of the process's local time.
FarPtr NlTimeText(CallContext& call, FarPtr buffer);

}  // namespace qrx
