// The emulated processor's physical memory: one host buffer mapped into
// the guest, so that the host and the processor read and write the very
// same bytes. The windows' area is one engine region, mapped once, so that
// allocating a segment costs the engine nothing: the page tables alone
// decide what ring 3 reaches and whether it may write there (a segment
// that is read-only or code has read-only pages). Paging maps every
// linear address to the same physical one; its user bit is the wall
// between ring 3 and the system area: only the pages of a segment in use
// are user pages, every other page is supervisor-only (the system area,
// the page tables among it) or not present, whatever offset a ring-3
// instruction forms. Each local descriptor table index owns a window of
// linear addresses; only its segment's pages are present, and the segment
// ends exactly where they end, so a guest access one byte past a segment's
// limit meets an absent page instead of the rest of a page or a neighbour.
// Window 0 is never present (a null selector's base is 0); the system
// area with the descriptor tables lies above the last window.
#pragma once

#include <cstddef>
#include <cstdint>

struct uc_struct;

namespace qrx::emu {

class GuestMemory {
public:
    static constexpr std::uint32_t kWindow = 0x11000;  // 64 KB and a guard page
    static constexpr std::uint32_t kPage = 0x1000;
    static constexpr std::uint16_t kWindows = 8192;    // one per LDT index
    // The descriptor tables, the task segment, the ring-0 stub and stack,
    // then the page directory and the page tables.
    static constexpr std::uint32_t kSystemLinear = std::uint32_t{kWindows} * kWindow;
    static constexpr std::uint32_t kPagingOffset = 0x13000;
    static constexpr std::uint32_t kPageTables = 137;  // each maps 4 MB
    static constexpr std::uint32_t kSystemSize = kPagingOffset + (1 + kPageTables) * kPage;
    static_assert(std::uint64_t{kSystemLinear} + kSystemSize <= std::uint64_t{kPageTables} << 22,
                  "the page tables map the whole buffer");

    // Opens the processor too: the engine, its mappings and the host
    // buffer behind them live and die together.
    GuestMemory();
    ~GuestMemory();
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    static constexpr std::uint32_t windowBase(std::uint16_t index) { return index * kWindow; }
    // Where a segment of `size` bytes starts in its window: its last byte
    // is the last byte of its last page.
    static constexpr std::uint32_t segmentBase(std::uint16_t index, std::uint32_t size) {
        return windowBase(index) + pages(size) - size;
    }
    std::uint8_t* host(std::uint32_t linear) const { return bytes_ + linear; }
    std::size_t size() const { return size_; }
    uc_struct* engine() const { return engine_; }

    // Makes the pages from `linear` (page-aligned, `size` rounded up to
    // pages, within the windows' area) user pages, writable at ring 3 or
    // not, reading as zero. No engine call: the processor caches no
    // translation of an absent page, so there is nothing to forget.
    bool mapPages(std::uint32_t linear, std::uint32_t size, bool writable);
    // Takes pages out of the page tables: the processor forgets what it
    // translated from them and its cached translations of them, so that
    // an access through a stale segment register faults.
    void unmapPages(std::uint32_t linear, std::uint32_t size);
    bool mapWindow(std::uint16_t index, std::uint32_t size, bool writable) {
        return mapPages(windowBase(index), size, writable);
    }
    void unmapWindow(std::uint16_t index, std::uint32_t size) { unmapPages(windowBase(index), size); }
    // The host bytes of pages read as zero again, without committing memory.
    void zeroPages(std::uint32_t linear, std::uint32_t size);
    // Maps part of the system area (offset and size in pages), as
    // supervisor-only pages.
    bool mapSystem(std::uint32_t offset, std::uint32_t size, std::uint32_t protection);
    // Maps the page directory and tables and turns paging on; the tables
    // must be built first (mapSystem, mapPages).
    bool enablePaging();
    // The page table entry of a linear address, 0 outside the buffer.
    std::uint32_t pageEntry(std::uint32_t linear) const;
    // Tells the processor that code bytes changed behind its back.
    void codeChanged(std::uint32_t linear, std::uint32_t size);
    // The processor forgets the linear-to-physical translations it cached.
    void flushTranslations();

    static constexpr std::uint32_t pages(std::uint32_t size) { return (size + kPage - 1) & ~(kPage - 1); }

private:
    void setPageEntry(std::uint32_t linear, std::uint32_t entry);
    bool pagingOn_ = false;

    uc_struct* engine_;
    std::uint8_t* bytes_;
    std::size_t size_;
};

}  // namespace qrx::emu
