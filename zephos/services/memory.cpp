// Memory services beyond one segment: resizing, huge blocks, sizes.
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {

std::uint16_t Thread::HostResizeSegment(std::uint16_t size, Selector selector) {
    // The kernel's and the modules' own segments (stacks, environment,
    // instance data) are not the caller's to change; nor is read-only or
    // code memory.
    SegmentView seg = memory().segment(selector);
    if (!seg.present || !seg.writable || process_.kernelSegments().contains(selector)) return code::kAccessDenied;
    switch (process_.segments().resize(selector, size == 0 ? kMaxSegmentSize : size)) {
    case SegmentTable::Resize::Done: return code::kOk;
    case SegmentTable::Resize::NoRoom: return code::kNotEnoughMemory;
    case SegmentTable::Resize::NotResizable: break;
    }
    return code::kAccessDenied;
}

std::uint16_t Thread::HostAllocHuge(std::uint16_t fullSegments, std::uint16_t lastSize,
                                    FarPtr outSelector, std::uint16_t, std::uint16_t) {
    writeSpan(memory(), outSelector, 2);  // a bad out pointer faults before any effect
    const std::uint32_t count = std::uint32_t{fullSegments} + (lastSize != 0 ? 1 : 0);
    if (count == 0) return code::kInvalidParameter;
    if (count >= SegmentTable::kCapacity) return code::kNotEnoughMemory;
    std::vector<std::uint32_t> sizes(fullSegments, kMaxSegmentSize);
    if (lastSize != 0) sizes.push_back(lastSize);
    Selector first = process_.segments().allocateRun(sizes);
    if (first == 0) return code::kNotEnoughMemory;
    writeWord(memory(), outSelector, first);
    return code::kOk;
}

std::uint16_t Thread::HostQuerySegmentSize(Selector selector, FarPtr outSize) {
    writeSpan(memory(), outSize, 4);
    SegmentView seg = memory().segment(selector);
    if (!seg.present) return code::kAccessDenied;
    writeLong(memory(), outSize, seg.size);
    return code::kOk;
}

}  // namespace qrx::zephos
