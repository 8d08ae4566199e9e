#include "emu/guest_segments.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qrx::emu {

namespace {

// Ring 3 may write only a data segment's pages; the others are read-only
// in the page tables, so a store there is a fault whatever its form.
bool writableKind(zephos::SegmentKind kind) { return kind == zephos::SegmentKind::Data; }

}  // namespace

GuestSegments::GuestSegments()
    : sizes_(GuestMemory::kWindows, 0),
      runLength_(GuestMemory::kWindows, 0),
      mapped_(GuestMemory::kWindows, 0),
      records_(std::make_unique<std::atomic<std::uint64_t>[]>(GuestMemory::kWindows)) {}

// Entries are 8-byte aligned in a page-aligned table: stores of a whole
// entry are single atomic operations, so the processor never sees half of
// a descriptor being written.
void GuestSegments::storeEntry(std::uint16_t index, std::uint64_t value) noexcept {
    records_[index].store(value, std::memory_order_release);
    auto* entry = reinterpret_cast<std::uint64_t*>(memory_.host(kLdtLinear + index * 8u));
    std::atomic_ref<std::uint64_t>(*entry).store(value, std::memory_order_release);
}

bool GuestSegments::entryIntact(std::uint16_t index) const noexcept {
    if (guestEntry(index) == loadEntry(index)) return true;
    Selector none = 0;
    tampered_.compare_exchange_strong(none, selectorForIndex(index), std::memory_order_acq_rel);
    return false;
}

Descriptor GuestSegments::descriptor(Selector selector) const noexcept {
    if (!isTableSelector(selector)) return {};
    return decodeDescriptor(loadEntry(indexOfSelector(selector)));
}

SegmentView GuestSegments::describe(Selector selector) const noexcept {
    if (!isTableSelector(selector)) return {};
    const std::uint16_t index = indexOfSelector(selector);
    const std::uint64_t record = loadEntry(index);
    const Descriptor d = decodeDescriptor(record);
    if (!d.present()) return {};
    // A changed entry: the processor would see another segment than the
    // host, so the host sees none.
    if (guestEntry(index) != record && !entryIntact(index)) [[unlikely]]
        return {};
    if (!d.codeOrData() || d.limit >= kMaxSegmentSize ||
        std::size_t{d.base} + d.limit >= memory_.size())
        return {};
    SegmentView view;
    view.base = memory_.host(d.base);
    view.size = d.limit + 1;
    view.present = true;
    view.code = d.code();
    view.readable = !d.code() || d.readWrite();
    view.writable = !d.code() && d.readWrite();
    return view;
}

std::uint16_t GuestSegments::findFreeRun(std::uint16_t count) const {
    // Index 0 is the system window (the descriptor tables themselves).
    // Every index below the lowest free one is in use: the search starts
    // there, so that allocating costs the same however many segments live.
    std::uint16_t run = 0;
    for (std::uint16_t i = lowestFree_; i < GuestMemory::kWindows; ++i) {
        run = sizes_[i] == 0 ? run + 1 : 0;
        if (run == count) return static_cast<std::uint16_t>(i - count + 1);
    }
    return 0;
}

Selector GuestSegments::allocateRun(std::span<const std::uint32_t> sizes, zephos::SegmentKind kind) {
    if (sizes.empty() || sizes.size() >= GuestMemory::kWindows) return 0;
    for (std::uint32_t size : sizes)
        if (size == 0 || size > kMaxSegmentSize) return 0;
    std::lock_guard guard(mutate_);
    const std::uint16_t first = findFreeRun(static_cast<std::uint16_t>(sizes.size()));
    if (first == 0) return 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const auto index = static_cast<std::uint16_t>(first + k);
        if (!memory_.mapWindow(index, sizes[k], writableKind(kind))) {
            for (std::size_t j = 0; j < k; ++j) release(static_cast<std::uint16_t>(first + j));
            return 0;
        }
        sizes_[index] = sizes[k];
        mapped_[index] = GuestMemory::pages(sizes[k]);
        storeEntry(index, encodeDescriptor({.base = GuestMemory::segmentBase(index, sizes[k]),
                                            .limit = sizes[k] - 1,
                                            .access = accessFor(kind)}));
    }
    runLength_[first] = static_cast<std::uint16_t>(sizes.size());
    if (first == lowestFree_) lowestFree_ = static_cast<std::uint16_t>(first + sizes.size());
    if (kind == zephos::SegmentKind::ExecuteOnlyCode || kind == zephos::SegmentKind::ReadableCode)
        codeAllocations_.fetch_add(1, std::memory_order_release);
    return selectorForIndex(first);
}

void GuestSegments::release(std::uint16_t index) {
    // The descriptor goes first: a selector loaded afterwards faults. A
    // segment register that still holds it keeps its hidden copy, as on
    // the processor, but the pages behind it are gone.
    storeEntry(index, 0);
    memory_.unmapWindow(index, mapped_[index]);
    sizes_[index] = 0;
    mapped_[index] = 0;
    runLength_[index] = 0;
    lowestFree_ = std::min(lowestFree_, index);
}

Selector GuestSegments::map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size,
                            zephos::SegmentKind kind) {
    const Selector sel = allocate(size, kind);
    // The copy goes through the host buffer, so it also works for segments the guest may not
    // write.
    if (sel != 0) std::memcpy(memory_.host(linear(sel)), storage.get(), size);
    return sel;
}

bool GuestSegments::free(Selector selector) {
    if (!isTableSelector(selector)) return false;
    const std::uint16_t index = indexOfSelector(selector);
    if (index == 0) return false;
    std::lock_guard guard(mutate_);
    if (sizes_[index] == 0 || runLength_[index] == 0) return false;
    const std::uint16_t count = runLength_[index];
    // Freed from the record whatever the guest's table says; the entry
    // written over is noted when it was changed.
    for (std::uint16_t k = 0; k < count; ++k) {
        entryIntact(static_cast<std::uint16_t>(index + k));
        release(static_cast<std::uint16_t>(index + k));
    }
    descriptorChanges_.fetch_add(1, std::memory_order_release);
    return true;
}

zephos::SegmentTable::Resize GuestSegments::resize(Selector selector, std::uint32_t size) {
    using Resize = zephos::SegmentTable::Resize;
    if (!isTableSelector(selector)) return Resize::NotResizable;
    const std::uint16_t index = indexOfSelector(selector);
    std::lock_guard guard(mutate_);
    if (index == 0 || sizes_[index] == 0 || runLength_[index] != 1 || size == 0 || size > kMaxSegmentSize ||
        !entryIntact(index))
        return Resize::NotResizable;
    Descriptor d = decodeDescriptor(loadEntry(index));
    const bool writable = !d.code() && d.readWrite();

    const std::uint32_t window = GuestMemory::windowBase(index);
    const std::uint32_t wanted = GuestMemory::pages(size);
    const std::uint32_t oldBase = d.base, newBase = GuestMemory::segmentBase(index, size);
    const std::uint32_t kept = std::min(size, sizes_[index]);
    // Code translated from the old bytes is forgotten before they move.
    if (d.code()) memory_.codeChanged(window, mapped_[index]);
    // The window's next pages, with the protection the segment has.
    if (wanted > mapped_[index] && !memory_.mapPages(window + mapped_[index], wanted - mapped_[index], writable))
        return Resize::NoRoom;
    // The bytes move to the new base; those that come into the segment read as zero.
    std::memmove(memory_.host(newBase), memory_.host(oldBase), kept);
    if (size > kept) std::memset(memory_.host(newBase + kept), 0, size - kept);
    if (wanted < mapped_[index]) memory_.unmapPages(window + wanted, mapped_[index] - wanted);
    mapped_[index] = wanted;
    sizes_[index] = size;
    d.base = newBase;
    d.limit = size - 1;
    storeEntry(index, encodeDescriptor(d));
    descriptorChanges_.fetch_add(1, std::memory_order_release);
    return Resize::Done;
}

std::size_t GuestSegments::segmentsInUse() const {
    std::lock_guard guard(mutate_);
    std::size_t n = 0;
    for (std::uint32_t size : sizes_) n += size != 0;
    return n;
}

}  // namespace qrx::emu
