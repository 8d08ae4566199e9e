#include "zephos/segment_table.h"

#include <cstring>
#include <new>
#include <vector>

namespace qrx::zephos {

struct SegmentTable::Segment {
    Segment(std::shared_ptr<std::uint8_t[]> bytes, std::uint32_t bytesSize, SegmentKind kind, bool isMapped)
        : storage(std::move(bytes)), capacity(bytesSize), size(bytesSize), mapped(isMapped) {
        view.base = storage.get();
        view.size = bytesSize;
        view.present = true;
        view.code = kind == SegmentKind::ExecuteOnlyCode || kind == SegmentKind::ReadableCode;
        view.readable = kind != SegmentKind::ExecuteOnlyCode;
        view.writable = kind == SegmentKind::Data;
    }
    std::shared_ptr<std::uint8_t[]> storage;
    std::uint32_t capacity;           // bytes of storage, the most the segment can grow to
    std::atomic<std::uint32_t> size;  // the limit + 1, changed in place by resize
    bool mapped;
    SegmentView view;  // made once: every checked access asks for it
};

SegmentTable::SegmentTable() = default;

SegmentTable::~SegmentTable() {
    for (auto& slot : slots_) delete slot.load(std::memory_order_relaxed);
}

SegmentView SegmentTable::segment(Selector selector) const noexcept {
    // Only local-table selectors at privilege 3 name our segments.
    if ((selector & kSelectorFlags) != kSelectorFlags) return {};
    const Segment* seg = slots_[indexOfSelector(selector)].load(std::memory_order_acquire);
    if (seg == nullptr) return {};
    SegmentView view = seg->view;
    view.size = seg->size.load(std::memory_order_acquire);
    return view;
}

std::uint16_t SegmentTable::findFreeRun(std::uint16_t count) const {
    // Index 0 stays unused so that no valid selector is mistaken for null.
    std::uint16_t run = 0;
    for (std::uint16_t i = 1; i < kCapacity; ++i) {
        run = slots_[i].load(std::memory_order_relaxed) == nullptr ? run + 1 : 0;
        if (run == count) return static_cast<std::uint16_t>(i - count + 1);
    }
    return 0;
}

Selector SegmentTable::install(std::uint16_t index, std::unique_ptr<Segment> segment,
                               std::uint16_t runLength) {
    runLength_[index] = runLength;
    slots_[index].store(segment.release(), std::memory_order_release);
    return selectorForIndex(index);
}

Selector SegmentTable::allocate(std::uint32_t size, SegmentKind kind) {
    std::uint32_t sizes[] = {size};
    return allocateRun(sizes, kind);
}

Selector SegmentTable::allocateRun(std::span<const std::uint32_t> sizes, SegmentKind kind) {
    if (sizes.empty() || sizes.size() >= kCapacity) return 0;
    for (std::uint32_t size : sizes)
        if (size == 0 || size > kMaxSegmentSize) return 0;
    const auto count = static_cast<std::uint16_t>(sizes.size());
    std::lock_guard guard(mutate_);
    std::uint16_t first = findFreeRun(count);
    if (first == 0) return 0;
    // All the storage first, so that a run is either complete or not made.
    std::vector<std::shared_ptr<std::uint8_t[]>> storage;
    storage.reserve(count);
    for (std::uint32_t size : sizes) {
        std::uint8_t* bytes = new (std::nothrow) std::uint8_t[size]();
        if (bytes == nullptr) return 0;
        storage.emplace_back(bytes);
    }
    for (std::uint16_t k = 0; k < count; ++k)
        install(static_cast<std::uint16_t>(first + k),
                std::make_unique<Segment>(std::move(storage[k]), sizes[k], kind, false),
                k == 0 ? count : 0);
    return selectorForIndex(first);
}

Selector SegmentTable::map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size,
                           SegmentKind kind) {
    if (size == 0 || size > kMaxSegmentSize) return 0;
    std::lock_guard guard(mutate_);
    std::uint16_t index = findFreeRun(1);
    if (index == 0) return 0;
    return install(index, std::make_unique<Segment>(std::move(storage), size, kind, true), 1);
}

bool SegmentTable::free(Selector selector) {
    if ((selector & kSelectorFlags) != kSelectorFlags) return false;
    std::uint16_t index = indexOfSelector(selector);
    if (index == 0) return false;
    std::lock_guard guard(mutate_);
    if (slots_[index].load(std::memory_order_relaxed) == nullptr || runLength_[index] == 0) return false;
    // A thread of the same process that still uses the segment while another
    // frees it is a program error, as on the processor; its view dangles.
    const std::uint16_t count = runLength_[index];
    for (std::uint16_t k = 0; k < count; ++k) {
        runLength_[index + k] = 0;
        delete slots_[index + k].exchange(nullptr, std::memory_order_acq_rel);
    }
    return true;
}

SegmentTable::Resize SegmentTable::resize(Selector selector, std::uint32_t size) {
    if ((selector & kSelectorFlags) != kSelectorFlags || size == 0 || size > kMaxSegmentSize)
        return Resize::NotResizable;
    std::uint16_t index = indexOfSelector(selector);
    std::lock_guard guard(mutate_);
    Segment* seg = slots_[index].load(std::memory_order_relaxed);
    if (seg == nullptr || seg->mapped || runLength_[index] != 1) return Resize::NotResizable;
    if (size > seg->capacity) return Resize::NoRoom;
    const std::uint32_t old = seg->size.load(std::memory_order_relaxed);
    if (size > old) std::memset(seg->storage.get() + old, 0, size - old);
    seg->size.store(size, std::memory_order_release);
    return Resize::Done;
}

std::size_t SegmentTable::segmentsInUse() const {
    std::size_t n = 0;
    for (const auto& slot : slots_) n += slot.load(std::memory_order_relaxed) != nullptr;
    return n;
}

}  // namespace qrx::zephos
