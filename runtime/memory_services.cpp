#include "runtime/memory_services.h"

#include <algorithm>
#include <cstring>

#include "frame/far_access.h"
#include "frame/frame.h"

namespace qrx {

namespace {

constexpr std::uint32_t kSegmentBytes = kMaxSegmentSize;
constexpr std::uint64_t kTwoSegments = 2 * std::uint64_t{kSegmentBytes};

// The bytes of a segment block of a 16-bit size, where 0 stands for 64 KB.
constexpr std::uint32_t blockBytes(std::uint16_t size) { return size == 0 ? kSegmentBytes : size; }

// Zeroes `length` bytes from `at`, all in one segment.
void zeroBytes(const Memory& memory, FarPtr at, std::uint32_t length) {
    auto bytes = writeSpan(memory, at, length);
    if (length != 0) std::memset(bytes.data(), 0, length);
}

// Copies `length` bytes between two segments.
void copyBytes(const Memory& memory, FarPtr from, FarPtr to, std::uint32_t length) {
    auto source = readSpan(memory, from, length);
    auto target = writeSpan(memory, to, length);
    if (length != 0) std::memmove(target.data(), source.data(), length);
}

}  // namespace

std::optional<HugeLayout> planHugeBlock(std::uint32_t count, std::uint16_t size) {
    const std::uint64_t total = std::uint64_t{count} * size;
    if (total == 0 || total > 0xFFFFFFFFu) return std::nullopt;
    const bool powerOfTwo = (size & (size - 1)) == 0;
    if (total > kTwoSegments && !powerOfTwo) return std::nullopt;
    auto full = static_cast<std::uint16_t>(total / kSegmentBytes);
    std::uint32_t last = static_cast<std::uint32_t>(total % kSegmentBytes);
    std::uint16_t offset = 0;
    if (total >= kSegmentBytes && !powerOfTwo) {
        // 64 to 128 KB: the array ends in the second segment; shift it so
        // that no element straddles the boundary.
        offset = static_cast<std::uint16_t>(kSegmentBytes % size);
        full = 1;
        last += offset;
        if (last > 0xFFFF) return std::nullopt;
    }
    return HugeLayout{full, static_cast<std::uint16_t>(last), offset};
}

// NlAllocZeroed (ordinal 9)
FarPtr NlAllocZeroed(CallContext& call, std::uint16_t count, std::uint16_t size) {
    const std::uint32_t product = std::uint32_t{count} * size;
    if (product >= kSegmentBytes) return {};
    FarPtr block = NlAllocSegment(call, static_cast<std::uint16_t>(product));
    if (!block.isNull()) zeroBytes(call.memory, block, product);
    return block;
}

// NlFreeSegment (ordinal 18)
std::uint16_t NlFreeSegment(CallContext& call, FarPtr block) {
    if (block.isNull()) return 0;
    return call.host.HostFreeSegment(block.selector());
}

// NlAllocHuge (ordinal 21)
FarPtr NlAllocHuge(CallContext& call, std::uint32_t count, std::uint16_t size) {
    const auto layout = planHugeBlock(count, size);
    if (!layout) return {};
    Selector first = 0;
    {
        LocalFrame frame(call, 2);
        if (call.host.HostAllocHuge(layout->fullSegments, layout->lastSize, frame.at(), 0, 0) != 0) return {};
        first = readWord(call.memory, frame.at());
    }
    // Every byte of the allocation, a whole segment at a time.
    Selector segment = first;
    for (std::uint16_t k = 0; k < layout->fullSegments; ++k) {
        zeroBytes(call.memory, FarPtr::make(segment, 0), kSegmentBytes);
        segment = static_cast<Selector>(segment + HostHugeIncrement);
    }
    if (layout->lastSize != 0) zeroBytes(call.memory, FarPtr::make(segment, 0), layout->lastSize);
    return FarPtr::make(first, layout->offset);
}

// NlFreeHuge (ordinal 22)
std::uint16_t NlFreeHuge(CallContext& call, FarPtr block) { return call.host.HostFreeSegment(block.selector()); }

// NlAllocSegment (ordinal 43)
FarPtr NlAllocSegment(CallContext& call, std::uint16_t size) {
    LocalFrame frame(call, 2);
    const std::uint16_t rc = call.host.HostAllocSegment(size, frame.at(), 0);
    if (rc != 0) {
        RecordHostError(call, rc);
        return {};
    }
    return FarPtr::make(readWord(call.memory, frame.at()), 0);
}

// NlResizeSegment (ordinal 55)
FarPtr NlResizeSegment(CallContext& call, FarPtr block, std::uint16_t size) {
    std::uint32_t oldBytes = 0;
    {
        LocalFrame frame(call, 4);
        const std::uint16_t rc = call.host.HostQuerySegmentSize(block.selector(), frame.at());
        if (rc != 0) {
            RecordHostError(call, rc);
            return {};
        }
        oldBytes = readLong(call.memory, frame.at());
    }
    if (call.host.HostResizeSegment(size, block.selector()) == 0) return block;
    // The kernel cannot resize it in place: move it. Size 0 is a 64 KB
    // block here as in the kernel, so the move keeps the whole old block.
    FarPtr moved = NlAllocSegment(call, size);
    if (moved.isNull()) return {};
    copyBytes(call.memory, FarPtr::make(block.selector(), 0), moved, std::min(oldBytes, blockBytes(size)));
    NlFreeSegment(call, block);
    return moved;
}

// NlDuplicateString (ordinal 68)
FarPtr NlDuplicateString(CallContext& call, FarPtr string) {
    const std::uint32_t length = static_cast<std::uint32_t>(readString(call.memory, string).size()) + 1;
    // A string that fills a whole segment needs 65536 bytes, asked for as 0.
    FarPtr copy = NlAllocSegment(call, static_cast<std::uint16_t>(length));
    if (copy.isNull()) return {};
    copyBytes(call.memory, string, copy, length);
    return copy;
}

// NlNearBlockSize (ordinal 164)
std::uint16_t NlNearBlockSize(CallContext& call, std::uint16_t block) {
    const FarPtr sizeWord = call.nearPointer(static_cast<std::uint16_t>(block - 2));
    return static_cast<std::uint16_t>(readWord(call.memory, sizeWord) & ~1u);
}

}  // namespace qrx
