// The emulated processor's physical memory: one host buffer mapped into
// the guest, so that the host and the processor read and write the very
// same bytes. Paging maps every linear address to the same physical one;
// its user bit is the wall between ring 3 and the system area: only the
// pages of a segment in use are user pages, every other page is
// supervisor-only (the system area, the page tables among it) or not
// present, whatever offset a ring-3 instruction forms. Each local descriptor
// table index owns a window of linear addresses; only its segment's pages
// are mapped, and the segment ends exactly where they end, so a guest
// access one byte past a segment's limit meets unmapped memory instead of
// the rest of a page or a neighbour. Window 0 stays unmapped (a null
// selector's base is 0); the system area with the descriptor tables lies
// above the last window.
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

    // Maps the first `size` bytes of a window (rounded up to pages) with
    // the given Unicorn protection; false when the engine refuses.
    bool mapWindow(std::uint16_t index, std::uint32_t size, std::uint32_t protection);
    void unmapWindow(std::uint16_t index, std::uint32_t size);
    // Maps part of the system area (offset and size in pages), as
    // supervisor-only pages.
    bool mapSystem(std::uint32_t offset, std::uint32_t size, std::uint32_t protection);
    // Makes pages user pages (a segment's) or takes them out of the page
    // tables. Pages leave the tables before the engine unmaps them, whose
    // unmapping flushes what it had translated.
    void setUserPages(std::uint32_t linear, std::uint32_t size, bool user);
    // Maps the page directory and tables and turns paging on; the tables
    // must be built first (mapSystem, setUserPages).
    bool enablePaging();
    // The page table entry of a linear address, 0 outside the buffer.
    std::uint32_t pageEntry(std::uint32_t linear) const;
    // Tells the processor that code bytes changed behind its back.
    void codeChanged(std::uint32_t linear, std::uint32_t size);

    static constexpr std::uint32_t pages(std::uint32_t size) { return (size + kPage - 1) & ~(kPage - 1); }

private:
    void setPageEntry(std::uint32_t linear, std::uint32_t entry);

    uc_struct* engine_;
    std::uint8_t* bytes_;
    std::size_t size_;
};

}  // namespace qrx::emu
