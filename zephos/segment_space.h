// A process's segments as the kernel manages them: the processor's view
// (Memory) plus allocation and release. The stand-in keeps its own table
// (StandInSegments over SegmentTable); an emulator supplies one whose
// descriptors live in the emulated processor's local descriptor table, so
// that a selector the kernel hands out is one the processor loads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "frame/memory.h"
#include "zephos/segment_table.h"

namespace qrx::zephos {

class SegmentSpace : public Memory {
public:
    SegmentSpace() = default;
    // A space whose descriptors are SegmentRecords that checked access reads.
    explicit SegmentSpace(const SegmentRecords* records) : Memory(records) {}

    // A new zero-filled segment of 1 to 65536 bytes; 0 when none is free.
    virtual Selector allocateRun(std::span<const std::uint32_t> sizes, SegmentKind kind) = 0;
    // A segment holding `storage`. The stand-in shares the storage; an
    // emulator may copy it, so only storage that no longer changes is mapped.
    virtual Selector map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size, SegmentKind kind) = 0;
    // Frees a segment, or a whole run given its first selector; false for
    // a selector not in use or inside a run but not its first.
    virtual bool free(Selector selector) = 0;
    virtual std::size_t segmentsInUse() const = 0;
    // Changes a segment's limit in place (SegmentTable::resize says when).
    virtual SegmentTable::Resize resize(Selector selector, std::uint32_t size) = 0;

    // A span in which views of the segments stay backed by their storage
    // though another thread frees them (see SegmentTable::enterReading); a space
    // whose storage never goes away needs nothing.
    virtual unsigned enterReading() const noexcept { return 0; }
    virtual void leaveReading(unsigned) const noexcept {}
    // Whether the space counts its Readings, and so can tell when none is
    // held: then whenNoReading may be asked.
    virtual bool countsReadings() const noexcept { return false; }
    // Runs `then` once no Reading is held: at once when none is, else as
    // the last one ends. Asked once for the life of the space.
    virtual void whenNoReading(std::function<void()> then) { (void)then; }
    class Reading {
    public:
        explicit Reading(const SegmentSpace& space) noexcept : space_(space), token_(space.enterReading()) {}
        ~Reading() { space_.leaveReading(token_); }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        const SegmentSpace& space_;
        unsigned token_;
    };

    Selector allocate(std::uint32_t size, SegmentKind kind = SegmentKind::Data) {
        std::uint32_t sizes[] = {size};
        return allocateRun(sizes, kind);
    }
    Selector allocateRun(std::span<const std::uint32_t> sizes) { return allocateRun(sizes, SegmentKind::Data); }
};

namespace detail {
// Made before the SegmentSpace that reads its records.
struct OwnSegmentTable {
    SegmentTable table_;
};
}  // namespace detail

// The default: the stand-in's own descriptor table.
class StandInSegments final : private detail::OwnSegmentTable, public SegmentSpace {
public:
    StandInSegments() : SegmentSpace(&table_.records()) {}
    Selector allocateRun(std::span<const std::uint32_t> sizes, SegmentKind kind) override {
        return table_.allocateRun(sizes, kind);
    }
    Selector map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size, SegmentKind kind) override {
        return table_.map(std::move(storage), size, kind);
    }
    bool free(Selector selector) override { return table_.free(selector); }
    std::size_t segmentsInUse() const override { return table_.segmentsInUse(); }
    SegmentTable::Resize resize(Selector selector, std::uint32_t size) override {
        return table_.resize(selector, size);
    }
    unsigned enterReading() const noexcept override { return table_.enterReading(); }
    void leaveReading(unsigned token) const noexcept override { table_.leaveReading(token); }
    bool countsReadings() const noexcept override { return true; }
    void whenNoReading(std::function<void()> then) override { table_.whenNoReading(std::move(then)); }
    SegmentTable& table() { return table_; }

    const SegmentTable& table() const { return table_; }
};

}  // namespace qrx::zephos
