// The emulated processor's physical memory: one host buffer mapped into
// the guest (linear = physical, no paging), so that the host and the
// processor read and write the very same bytes. Each local descriptor
// table index owns a window of linear addresses; a segment lies at the
// start of its window and only its own pages are mapped, so a guest access
// past a segment's end meets unmapped memory instead of a neighbour.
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

    // Opens the processor too: the engine, its mappings and the host
    // buffer behind them live and die together.
    GuestMemory();
    ~GuestMemory();
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    static constexpr std::uint32_t windowBase(std::uint16_t index) { return index * kWindow; }
    std::uint8_t* host(std::uint32_t linear) const { return bytes_ + linear; }
    std::size_t size() const { return size_; }
    uc_struct* engine() const { return engine_; }

    // Maps the first `size` bytes of a window (rounded up to pages) with
    // the given Unicorn protection; false when the engine refuses.
    bool mapWindow(std::uint16_t index, std::uint32_t size, std::uint32_t protection);
    void unmapWindow(std::uint16_t index, std::uint32_t size);
    // Tells the processor that code bytes changed behind its back.
    void codeChanged(std::uint32_t linear, std::uint32_t size);

    static constexpr std::uint32_t pages(std::uint32_t size) { return (size + kPage - 1) & ~(kPage - 1); }

private:
    uc_struct* engine_;
    std::uint8_t* bytes_;
    std::size_t size_;
};

}  // namespace qrx::emu
