// The emulated process's segments: each a descriptor in the processor's
// local descriptor table (in guest memory, in the system area) over its
// own window of guest memory, ending where the window's present pages end.
// Allocation writes the descriptor and the pages' table entries. The table in guest
// memory is what the processor reads; the host decides from its own record
// of every descriptor it wrote, never from bytes in guest memory, so that a
// changed table cannot lead the host outside the guest buffer. A table
// entry found different from the record is noted as tampering, for the
// machine to end the program with a trap.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "emu/descriptors.h"
#include "emu/guest_memory.h"
#include "zephos/segment_space.h"

namespace qrx::emu {

class GuestSegments final : public zephos::SegmentSpace {
public:
    static constexpr std::uint32_t kLdtLinear = GuestMemory::kSystemLinear;
    static constexpr std::uint32_t kLdtLimit = GuestMemory::kWindows * 8 - 1;
    // A segment costs the engine nothing (its pages are page table entries
    // into memory the engine mapped once), so the table's own size is the
    // only limit: an allocation past its windows is refused as a want of
    // memory.

    GuestSegments();

    SegmentView describe(Selector selector) const noexcept override;
    Selector allocateRun(std::span<const std::uint32_t> sizes, zephos::SegmentKind kind) override;
    // Copies the storage: a guest segment cannot share host memory.
    Selector map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size, zephos::SegmentKind kind) override;
    bool free(Selector selector) override;
    std::size_t segmentsInUse() const override;
    // A segment grows or shrinks within its window up to 64 KB; its base
    // moves so that it still ends at its last page's end, and its bytes
    // move with it.
    zephos::SegmentTable::Resize resize(Selector selector, std::uint32_t size) override;

    // Counts the changes to descriptors of segments in use (a resize or a
    // free): a segment register loaded before the change keeps the old base
    // and limit until it is loaded again.
    std::uint64_t descriptorChanges() const { return descriptorChanges_.load(std::memory_order_acquire); }
    // Counts allocations of code segments, whose bytes the machine scans.
    std::uint64_t codeAllocations() const { return codeAllocations_.load(std::memory_order_acquire); }

    // The descriptor the table holds for a selector, as this table wrote it.
    Descriptor descriptor(Selector selector) const noexcept;
    // The record of a selector's descriptor, encoded as in the table; 0 for
    // none. A view made from it stays right while entryHolds says so.
    std::uint64_t entryRecord(Selector selector) const noexcept {
        return isTableSelector(selector) ? loadEntry(indexOfSelector(selector)) : 0;
    }
    // Whether both the record and the guest's table entry still hold `entry`.
    // A changed guest entry is left for describe to note.
    bool entryHolds(Selector selector, std::uint64_t entry) const noexcept {
        if (!isTableSelector(selector)) return false;
        const std::uint16_t index = indexOfSelector(selector);
        return loadEntry(index) == entry && guestEntry(index) == entry;
    }
    // A selector whose table entry in guest memory was found different
    // from the record since the last call (then forgotten); 0 for none.
    // Nothing noted, the common case, costs a load and no exchange.
    Selector takeTampered() noexcept {
        if (tampered_.load(std::memory_order_acquire) == 0) return 0;
        return tampered_.exchange(0, std::memory_order_acq_rel);
    }
    // The linear address of selector:offset, none for a selector not in use.
    std::uint32_t linear(Selector selector) const noexcept { return descriptor(selector).base; }
    GuestMemory& memory() { return memory_; }
    const GuestMemory& memory() const { return memory_; }

private:
    // The record is what the host believes; the guest's entry is only written.
    std::uint64_t loadEntry(std::uint16_t index) const noexcept {
        return records_[index].load(std::memory_order_acquire);
    }
    // Entries are 8-byte aligned in a page-aligned table: loads and stores
    // of a whole entry are single atomic operations.
    std::uint64_t guestEntry(std::uint16_t index) const noexcept {
        auto* entry = reinterpret_cast<std::uint64_t*>(memory_.host(kLdtLinear + index * 8u));
        return std::atomic_ref<std::uint64_t>(*entry).load(std::memory_order_acquire);
    }
    void storeEntry(std::uint16_t index, std::uint64_t value) noexcept;
    // False (and noted) when the guest's entry is not the record's.
    bool entryIntact(std::uint16_t index) const noexcept;
    std::uint16_t findFreeRun(std::uint16_t count) const;

    GuestMemory memory_;
    mutable std::mutex mutate_;
    void release(std::uint16_t index);

    std::vector<std::uint32_t> sizes_;      // 0: free
    std::vector<std::uint16_t> runLength_;  // at a run's first index; 0 inside a run
    std::vector<std::uint32_t> mapped_;     // bytes of the window mapped
    std::uint16_t lowestFree_ = 1;          // no index below it is free
    std::unique_ptr<std::atomic<std::uint64_t>[]> records_;  // the descriptors written, by index
    mutable std::atomic<Selector> tampered_{0};
    std::atomic<std::uint64_t> descriptorChanges_{0};
    std::atomic<std::uint64_t> codeAllocations_{0};
};

}  // namespace qrx::emu
