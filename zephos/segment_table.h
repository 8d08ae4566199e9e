// The stand-in kernel's descriptor table for one process: the process's
// memory as the processor sees it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "frame/memory.h"

namespace qrx::zephos {

enum class SegmentKind : std::uint8_t { Data, ReadOnlyData, ExecuteOnlyCode, ReadableCode };

class SegmentTable final : public Memory {
public:
    static constexpr std::uint16_t kCapacity = kSegmentRecordCapacity;

    SegmentTable();
    ~SegmentTable() override;

    // The records checked access reads, for a Memory that shares them.
    const SegmentRecords& records() const { return slots_; }

    // A new zero-filled segment of 1 to 65536 bytes; 0 when the table is full.
    Selector allocate(std::uint32_t size, SegmentKind kind = SegmentKind::Data);
    // Zero-filled segments of the given sizes at consecutive selectors, for
    // a huge block; 0, allocating nothing, when no run of free slots is long
    // enough or the storage cannot be had.
    Selector allocateRun(std::span<const std::uint32_t> sizes, SegmentKind kind = SegmentKind::Data);
    // Maps storage owned elsewhere (shared between processes) into this table.
    Selector map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size, SegmentKind kind);
    // Frees a segment, or a whole run given its first selector; false for a
    // selector not in use or one inside a run but not its first. The
    // selectors leave the table at once; their storage is reclaimed only
    // when no Reading that might have seen it is left.
    bool free(Selector selector);
    std::size_t segmentsInUse() const;

    enum class Resize : std::uint8_t { Done, NotResizable, NoRoom };
    // Changes a segment's limit in place: a smaller size always fits, a
    // larger one only within the storage the segment already has (bytes
    // that come back into the segment read as zero). Segments of a run and
    // mapped storage are NotResizable; growing past the storage is NoRoom.
    Resize resize(Selector selector, std::uint32_t size);

    // A Reading (SegmentSpace::Reading, over these two halves) is held by
    // whatever runs code that reads the table while other threads may free
    // segments (the kernel holds one across every call into a module and
    // every Thread::run): a view obtained inside it stays backed by its
    // storage until it ends, so a segment freed under a reader leaves it
    // with the old bytes, and the next access by selector faults.
    // Enter gives the token that leave takes.
    unsigned enterReading() const noexcept;
    void leaveReading(unsigned token) const noexcept;
    // Runs `then` once no Reading is held (SegmentSpace::whenNoReading);
    // asked once.
    void whenNoReading(std::function<void()> then);

private:
    struct Segment;
    struct Retired;
    Selector install(std::uint16_t index, std::unique_ptr<Segment> segment, std::uint16_t runLength);
    std::uint16_t findFreeRun(std::uint16_t count) const;
    // Deletes the retired segments no Reading can still see; under mutate_.
    void reclaim() const;

    // Readers load a slot without a lock; allocation, release and resizing
    // take it. Each holds a Segment, or kNoSegmentRecord.
    SegmentRecords slots_;
    Segment* slot(std::uint16_t index) const;
    // Under the lock: the number of segments allocated together from each
    // run's first slot (1 for a single segment), 0 for a run's other slots.
    std::array<std::uint16_t, kCapacity> runLength_{};
    // Under the lock: one past the highest slot ever filled, so that the
    // table's end visits only those.
    std::uint16_t slotsEverUsed_ = 0;
    // Under the lock: the storage of freed 64 KB segments, kept for reuse so
    // that a huge block freed and made again does not hand its memory back
    // to the system and fault it in anew each time.
    static constexpr std::size_t kSpareSegments = 64;
    mutable std::vector<std::shared_ptr<std::uint8_t[]>> spare_;  // under mutate_
    mutable std::mutex mutate_;

    // Deferred reclamation in epochs: a Reading counts itself in the epoch
    // it began in (by parity); a freed segment is tagged with the epoch of
    // its release and deleted once every Reading of that epoch or before
    // has ended. The epoch moves on only while no Reading of the one before
    // it is left.
    mutable std::atomic<std::uint64_t> epoch_{0};
    mutable std::array<std::atomic<std::uint32_t>, 2> readers_{};
    mutable std::atomic<bool> pending_{false};
    // whenNoReading: the step, then the flag that it waits (set after it),
    // then whether it has run. Whoever sets the flag, and the last reader
    // out, each test the other's write after its own, in one total order:
    // at least one of them sees no reader and the flag, and runs the step.
    std::function<void()> whenNoReading_;
    std::atomic<bool> waitingForNoReading_{false};
    mutable std::atomic<bool> ranWhenNoReading_{false};
    bool noReading() const noexcept;
    void runIfNoReading() const;
    mutable std::vector<Retired> retired_;  // under mutate_
};

struct SegmentTable::Segment : SegmentRecord {
    Segment(std::shared_ptr<std::uint8_t[]> bytes, std::uint32_t bytesSize, SegmentKind kind, bool isMapped)
        : storage(std::move(bytes)), capacity(bytesSize), mapped(isMapped) {
        view.base = storage.get();
        view.size = bytesSize;
        view.present = true;
        view.code = kind == SegmentKind::ExecuteOnlyCode || kind == SegmentKind::ReadableCode;
        view.readable = kind != SegmentKind::ExecuteOnlyCode;
        view.writable = kind == SegmentKind::Data;
        setSize(bytesSize);
    }
    std::shared_ptr<std::uint8_t[]> storage;
    std::uint32_t capacity;  // bytes of storage, the most the segment can grow to
    bool mapped;
    // SegmentRecord: the view made once, and the size and bounds, changed
    // in place by resize.
};

inline SegmentTable::Segment* SegmentTable::slot(std::uint16_t index) const {
    const SegmentRecord* record = slots_[index].load(std::memory_order_relaxed);
    // Every record but the absent one is a Segment this table made.
    return record == &kNoSegmentRecord ? nullptr : const_cast<Segment*>(static_cast<const Segment*>(record));
}

}  // namespace qrx::zephos
