/*
 * Backs the guest's linear addresses with one host buffer and hands stretches of it to Unicorn, so
 * that linear address n is byte n of the buffer on both sides. Windows come and go with their
 * segments; the buffer stays until the destructor.
 */
#include "emu/guest_memory.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace qrx::emu {

GuestMemory::GuestMemory() : size_(std::size_t{kSystemLinear} + kSystemSize) {
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &engine_) != UC_ERR_OK) throw std::runtime_error("cannot open the processor");
    // Reserved, not committed: only the pages that segments touch cost memory.
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        // The destructor does not run when the constructor throws, so the engine is closed here.
        uc_close(engine_);
        throw std::bad_alloc();
    }
    bytes_ = static_cast<std::uint8_t*>(p);
}

GuestMemory::~GuestMemory() {
    // The engine goes first, as its mappings point into the buffer.
    uc_close(engine_);
    munmap(bytes_, size_);
}

bool GuestMemory::mapWindow(std::uint16_t index, std::uint32_t size, std::uint32_t protection) {
    const std::uint32_t linear = windowBase(index);
    const std::uint32_t length = pages(size);
    // A reused window still holds its former segment's bytes.
    std::memset(bytes_ + linear, 0, length);
    return uc_mem_map_ptr(engine_, linear, length, protection, bytes_ + linear) == UC_ERR_OK;
}

void GuestMemory::unmapWindow(std::uint16_t index, std::uint32_t size) {
    const std::uint32_t linear = windowBase(index);
    uc_mem_unmap(engine_, linear, pages(size));
    // Code translated from this window must not outlive it, as the index can be given out again.
    uc_ctl_remove_cache(engine_, linear, linear + pages(size));
}

bool GuestMemory::mapSystem(std::uint32_t offset, std::uint32_t size, std::uint32_t protection) {
    const std::uint32_t linear = kSystemLinear + offset;
    return uc_mem_map_ptr(engine_, linear, size, protection, bytes_ + linear) == UC_ERR_OK;
}

void GuestMemory::codeChanged(std::uint32_t linear, std::uint32_t size) {
    uc_ctl_remove_cache(engine_, linear, linear + size);
}

}  // namespace qrx::emu
