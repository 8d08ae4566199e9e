#include "zephos/segment_table.h"

#include <cstring>

namespace qrx::zephos {

struct SegmentTable::Segment {
    Segment(std::shared_ptr<std::uint8_t[]> bytes, std::uint32_t size, SegmentKind kind)
        : storage(std::move(bytes)) {
        view.base = storage.get();
        view.size = size;
        view.present = true;
        view.code = kind == SegmentKind::ExecuteOnlyCode || kind == SegmentKind::ReadableCode;
        view.readable = kind != SegmentKind::ExecuteOnlyCode;
        view.writable = kind == SegmentKind::Data;
    }
    std::shared_ptr<std::uint8_t[]> storage;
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
    return seg ? seg->view : SegmentView{};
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

Selector SegmentTable::install(std::uint16_t index, std::unique_ptr<Segment> segment) {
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
    std::lock_guard guard(mutate_);
    std::uint16_t first = findFreeRun(static_cast<std::uint16_t>(sizes.size()));
    if (first == 0) return 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        auto storage = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[sizes[k]]());
        install(static_cast<std::uint16_t>(first + k),
                std::make_unique<Segment>(std::move(storage), sizes[k], kind));
    }
    return selectorForIndex(first);
}

Selector SegmentTable::map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size,
                           SegmentKind kind) {
    if (size == 0 || size > kMaxSegmentSize) return 0;
    std::lock_guard guard(mutate_);
    std::uint16_t index = findFreeRun(1);
    if (index == 0) return 0;
    return install(index, std::make_unique<Segment>(std::move(storage), size, kind));
}

bool SegmentTable::free(Selector selector) {
    if ((selector & kSelectorFlags) != kSelectorFlags) return false;
    std::uint16_t index = indexOfSelector(selector);
    if (index == 0) return false;
    std::lock_guard guard(mutate_);
    // A thread of the same process that still uses the segment while another
    // frees it is a program error, as on the processor; its view dangles.
    Segment* seg = slots_[index].exchange(nullptr, std::memory_order_acq_rel);
    delete seg;
    return seg != nullptr;
}

std::size_t SegmentTable::segmentsInUse() const {
    std::size_t n = 0;
    for (const auto& slot : slots_) n += slot.load(std::memory_order_relaxed) != nullptr;
    return n;
}

}  // namespace qrx::zephos
