// The stand-in kernel's descriptor table for one process: the process's
// memory as the processor sees it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "frame/memory.h"

namespace qrx::zephos {

enum class SegmentKind : std::uint8_t { Data, ReadOnlyData, ExecuteOnlyCode, ReadableCode };

class SegmentTable final : public Memory {
public:
    static constexpr std::uint16_t kCapacity = 8192;

    SegmentTable();
    ~SegmentTable() override;

    SegmentView segment(Selector selector) const noexcept override;

    // A new zero-filled segment of 1 to 65536 bytes; 0 when the table is full.
    Selector allocate(std::uint32_t size, SegmentKind kind = SegmentKind::Data);
    // `count` consecutive selectors, for a huge block; 0 when no run is free.
    Selector allocateRun(std::span<const std::uint32_t> sizes, SegmentKind kind = SegmentKind::Data);
    // Maps storage owned elsewhere (shared between processes) into this table.
    Selector map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size, SegmentKind kind);
    // Takes the selector out of the table at once; its storage is reclaimed
    // only when no Reading that might have seen it is left.
    bool free(Selector selector);
    std::size_t segmentsInUse() const;

    // Held by whatever runs code that reads the table while other threads
    // may free segments (the kernel holds one across every call into a
    // module and every Thread::run): a view obtained inside it stays backed
    // by its storage until it ends, so a segment freed under a reader leaves
    // it with the old bytes, and the next access by selector faults.
    class Reading {
    public:
        explicit Reading(const SegmentTable& table) noexcept;
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        const SegmentTable& table_;
        unsigned parity_;
    };

private:
    struct Segment;
    struct Retired;
    Selector install(std::uint16_t index, std::unique_ptr<Segment> segment);
    std::uint16_t findFreeRun(std::uint16_t count) const;
    // Deletes the retired segments no Reading can still see; under mutate_.
    void reclaim() const;

    // Readers load a slot without a lock; allocation and release take it.
    std::array<std::atomic<Segment*>, kCapacity> slots_{};
    mutable std::mutex mutate_;

    // Deferred reclamation in epochs: a Reading counts itself in the epoch
    // it began in (by parity); a freed segment is tagged with the epoch of
    // its release and deleted once every Reading of that epoch or before
    // has ended. The epoch moves on only while no Reading of the one before
    // it is left.
    mutable std::atomic<std::uint64_t> epoch_{0};
    mutable std::array<std::atomic<std::uint32_t>, 2> readers_{};
    mutable std::atomic<bool> pending_{false};
    mutable std::vector<Retired> retired_;  // under mutate_
};

}  // namespace qrx::zephos
