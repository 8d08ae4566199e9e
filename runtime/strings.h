// The string and memory-block routines, in the order of their ordinals.
//
// Strings are zero-terminated and lie within one segment; blocks are n
// bytes from a far pointer, and the huge-aware block routines continue past
// offset 0xFFFF at offset 0 of the next segment (selector + HostHugeIncrement).
// Comparisons return exactly -1, 0 or 1 by unsigned bytes.
//
// Memory: a routine reads its arguments in order, only as far as its result
// needs, and faults when that walk reaches past a segment's limit (or the
// end of a huge block). A routine that writes checks its whole destination
// first, so a fault leaves the caller's memory as it was. A count of 0
// touches no memory at all.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

// NlCopyUntilByte (ordinal 44): copies until c has been copied or n bytes
// have; the address after the copied c, or null when c was not met.
FarPtr NlCopyUntilByte(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t c, std::uint16_t n);

// NlFindByte (ordinal 45): the first byte equal to c among n, or null.
FarPtr NlFindByte(CallContext& call, FarPtr block, std::uint16_t c, std::uint16_t n);

// NlCompareBlocks (ordinal 46)
std::int16_t NlCompareBlocks(CallContext& call, FarPtr a, FarPtr b, std::uint16_t n);

// NlCopyBlock (ordinal 47): a forward copy; an overlap with dest above src
// repeats the first dest - src bytes, as a forward byte copy does.
FarPtr NlCopyBlock(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n);

// NlMoveBlock (ordinal 48): correct for overlapping blocks, judged by their
// distance as positions within their huge blocks.
FarPtr NlMoveBlock(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n);

// NlFillBlock (ordinal 49)
FarPtr NlFillBlock(CallContext& call, FarPtr dest, std::uint16_t c, std::uint16_t n);

// NlCopyBetweenSegments (ordinal 51): a forward copy whose offsets wrap
// within their own segments.
void NlCopyBetweenSegments(CallContext& call, std::uint16_t srcSelector, std::uint16_t srcOffset,
                           std::uint16_t destSelector, std::uint16_t destOffset, std::uint16_t n);

// NlAppendString (ordinal 62)
FarPtr NlAppendString(CallContext& call, FarPtr dest, FarPtr src);

// NlFindChar (ordinal 63): the first c in s, the terminator included.
FarPtr NlFindChar(CallContext& call, FarPtr s, std::uint16_t c);

// NlCompareStrings (ordinal 64)
std::int16_t NlCompareStrings(CallContext& call, FarPtr a, FarPtr b);

// NlCompareStringsNoCase (ordinals 65 and 69): A-Z folded to a-z.
std::int16_t NlCompareStringsNoCase(CallContext& call, FarPtr a, FarPtr b);

// NlCopyString (ordinal 66)
FarPtr NlCopyString(CallContext& call, FarPtr dest, FarPtr src);

// NlSpanExcluding (ordinal 67): the length of s's leading run outside set.
std::uint16_t NlSpanExcluding(CallContext& call, FarPtr s, FarPtr set);

// NlStringLength (ordinal 70)
std::uint16_t NlStringLength(CallContext& call, FarPtr s);

// NlLowercaseString (ordinal 71): A-Z to a-z in place.
FarPtr NlLowercaseString(CallContext& call, FarPtr s);

// NlAppendStringN (ordinal 72): at most n characters of src, then a terminator.
FarPtr NlAppendStringN(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n);

// NlCompareStringsN (ordinal 73)
std::int16_t NlCompareStringsN(CallContext& call, FarPtr a, FarPtr b, std::uint16_t n);

// NlCopyStringN (ordinal 74): exactly n bytes written, zero-filled after a
// shorter src, no terminator after a longer one.
FarPtr NlCopyStringN(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n);

// NlCompareStringsNoCaseN (ordinal 75)
std::int16_t NlCompareStringsNoCaseN(CallContext& call, FarPtr a, FarPtr b, std::uint16_t n);

// NlFillStringN (ordinal 76): the first min(n, length) characters set to c.
FarPtr NlFillStringN(CallContext& call, FarPtr s, std::uint16_t c, std::uint16_t n);

// NlFindAnyChar (ordinal 77): the first character of s that is in set, or null.
FarPtr NlFindAnyChar(CallContext& call, FarPtr s, FarPtr set);

// NlFindLastChar (ordinal 78): the last c in s, the terminator included.
FarPtr NlFindLastChar(CallContext& call, FarPtr s, std::uint16_t c);

// NlReverseString (ordinal 79)
FarPtr NlReverseString(CallContext& call, FarPtr s);

// NlFillString (ordinal 80)
FarPtr NlFillString(CallContext& call, FarPtr s, std::uint16_t c);

// NlSpanIncluding (ordinal 81): the length of s's leading run inside set.
std::uint16_t NlSpanIncluding(CallContext& call, FarPtr s, FarPtr set);

// NlFindSubstring (ordinal 82): an empty needle gives haystack.
FarPtr NlFindSubstring(CallContext& call, FarPtr haystack, FarPtr needle);

// NlUppercaseString (ordinal 84): upper-cased in place by the host's rules
// (HostUppercase); a refusal is recorded and s returned all the same.
FarPtr NlUppercaseString(CallContext& call, FarPtr s);

// NlSwapBytePairs (ordinal 85): n div 2 pairs copied with their bytes
// exchanged; n below 2 copies nothing.
void NlSwapBytePairs(CallContext& call, FarPtr src, FarPtr dest, std::int16_t n);

}  // namespace qrx
