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
    bool free(Selector selector);
    std::size_t segmentsInUse() const;

private:
    struct Segment;
    Selector install(std::uint16_t index, std::unique_ptr<Segment> segment);
    std::uint16_t findFreeRun(std::uint16_t count) const;

    // Readers load a slot without a lock; allocation and release take it.
    std::array<std::atomic<Segment*>, kCapacity> slots_{};
    mutable std::mutex mutate_;
};

}  // namespace qrx::zephos
