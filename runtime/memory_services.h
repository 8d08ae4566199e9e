// Memory in host segments for the product's modules: segment blocks of up
// to 64 KB, zero-filled arrays, huge arrays over several segments, string
// duplicates, and the size word of a block of the caller's local heap. The
// kernel does the work; the library keeps no allocation state.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/call_context.h"
#include "frame/far_ptr.h"

namespace qrx {

// How a huge array of count x size bytes is laid out: `fullSegments`
// segments of 64 KB, a last one of `lastSize` bytes (0 = none), and the
// array's start at `offset` in the first segment. Arrays of more than
// 128 KB need a power-of-two element size; arrays of 64 to 128 KB of any
// other size start at 65536 mod size, so that the first segment ends on
// an element boundary. nullopt when no such layout exists.
struct HugeLayout {
    std::uint16_t fullSegments;
    std::uint16_t lastSize;
    std::uint16_t offset;
};
std::optional<HugeLayout> planHugeBlock(std::uint32_t count, std::uint16_t size);

// Zero-filled count x size bytes below 64 KB in a segment block; null when
// the product is 64 KB or more. A product of 0 asks the kernel for size 0.
FarPtr NlAllocZeroed(CallContext& call, std::uint16_t count, std::uint16_t size);  // 9
// 0 for a null pointer; else the kernel's code for freeing the pointer's
// segment, not recorded.
std::uint16_t NlFreeSegment(CallContext& call, FarPtr block);  // 18
// A zero-filled huge array laid out by planHugeBlock, as first selector:
// offset; null, recording nothing, when there is no layout or the kernel
// refuses.
FarPtr NlAllocHuge(CallContext& call, std::uint32_t count, std::uint16_t size);  // 21
// The kernel's code for freeing the huge block of the pointer's selector.
std::uint16_t NlFreeHuge(CallContext& call, FarPtr block);  // 22
// A segment block of `size` bytes (0 = 64 KB) as selector:0; null with the
// kernel's code recorded.
FarPtr NlAllocSegment(CallContext& call, std::uint16_t size);  // 43
// The block resized in place (the caller's pointer), or moved into a new
// block of `size` bytes (0 = 64 KB) that keeps as many of its bytes as
// both hold, the old block freed; null, the block unchanged, when neither
// can be done.
FarPtr NlResizeSegment(CallContext& call, FarPtr block, std::uint16_t size);  // 55
// A copy of the string with its terminator in a segment block of its own.
FarPtr NlDuplicateString(CallContext& call, FarPtr string);  // 68
// The word just before `block` in the caller's default data segment, bit 0
// cleared: the size of a local-heap block. The offset is not checked.
std::uint16_t NlNearBlockSize(CallContext& call, std::uint16_t block);  // 164

}  // namespace qrx
