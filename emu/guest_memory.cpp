#include "emu/guest_memory.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qrx::emu {

namespace {
constexpr std::uint32_t kPresent = 0x01, kWritable = 0x02, kUser = 0x04;
// Preset, so that the processor's walks never write the tables.
constexpr std::uint32_t kAccessedDirty = 0x60;
constexpr std::uint32_t kDirectoryLinear = GuestMemory::kSystemLinear + GuestMemory::kPagingOffset;
constexpr std::uint32_t kTablesLinear = kDirectoryLinear + GuestMemory::kPage;
}  // namespace

GuestMemory::GuestMemory() : size_(std::size_t{kSystemLinear} + kSystemSize) {
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &engine_) != UC_ERR_OK) throw std::runtime_error("cannot open the processor");
    // Reserved, not committed: only the pages that segments touch cost memory.
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        uc_close(engine_);
        throw std::bad_alloc();
    }
    bytes_ = static_cast<std::uint8_t*>(p);
    // The windows' area, the only engine region segments ever have: the
    // engine's own protection allows all, the page table entries decide.
    if (uc_mem_map_ptr(engine_, 0, kSystemLinear, UC_PROT_ALL, bytes_) != UC_ERR_OK) {
        uc_close(engine_);
        munmap(bytes_, size_);
        throw std::runtime_error("cannot map the guest memory");
    }
    // Every table in the directory; its entries (all absent so far) decide.
    auto* directory = reinterpret_cast<std::uint32_t*>(bytes_ + kDirectoryLinear);
    for (std::uint32_t t = 0; t < kPageTables; ++t)
        directory[t] = (kTablesLinear + t * kPage) | kPresent | kWritable | kUser | kAccessedDirty;
}

GuestMemory::~GuestMemory() {
    // The engine goes first, as its mappings point into the buffer.
    uc_close(engine_);
    munmap(bytes_, size_);
}

void GuestMemory::zeroPages(std::uint32_t linear, std::uint32_t size) {
    // A private anonymous page given back reads as zero and costs nothing
    // until it is touched again.
    if (madvise(bytes_ + linear, pages(size), MADV_DONTNEED) != 0) std::memset(bytes_ + linear, 0, pages(size));
}

bool GuestMemory::mapPages(std::uint32_t linear, std::uint32_t size, bool writable) {
    const std::uint32_t length = pages(size);
    if (linear % kPage != 0 || linear >= kSystemLinear || length > kSystemLinear - linear) return false;
    zeroPages(linear, length);
    const std::uint32_t flags = kPresent | kUser | kAccessedDirty | (writable ? kWritable : 0);
    for (std::uint32_t page = linear; page < linear + length; page += kPage) setPageEntry(page, page | flags);
    return true;
}

void GuestMemory::unmapPages(std::uint32_t linear, std::uint32_t size) {
    if (linear >= kSystemLinear || size > kSystemLinear - linear) return;
    // Code translated from the pages is found through them while they are
    // still present.
    codeChanged(linear, size);
    for (std::uint32_t page = linear & ~(kPage - 1); page < linear + size; page += kPage) setPageEntry(page, 0);
    flushTranslations();
}

void GuestMemory::flushTranslations() {
    if (!pagingOn_) return;
    // The engine takes no flush from a register write (a new CR3 is only
    // stored), but it empties the processor's translation cache whenever
    // its physical map changes: a page mapped and unmapped far above the
    // buffer, out of every page table's reach, costs little with the few
    // regions the engine holds.
    constexpr std::uint64_t kScratch = 0xFFFFF000;
    if (uc_mem_map(engine_, kScratch, kPage, UC_PROT_NONE) == UC_ERR_OK) uc_mem_unmap(engine_, kScratch, kPage);
}

bool GuestMemory::mapSystem(std::uint32_t offset, std::uint32_t size, std::uint32_t protection) {
    const std::uint32_t linear = kSystemLinear + offset;
    if (uc_mem_map_ptr(engine_, linear, size, protection, bytes_ + linear) != UC_ERR_OK) return false;
    for (std::uint32_t page = linear; page < linear + size; page += kPage)
        setPageEntry(page, page | kPresent | kWritable | kAccessedDirty);
    return true;
}

void GuestMemory::setPageEntry(std::uint32_t linear, std::uint32_t entry) {
    auto* table = reinterpret_cast<std::uint32_t*>(bytes_ + kTablesLinear);
    // The processor may walk the tables on another thread meanwhile.
    std::atomic_ref<std::uint32_t>(table[linear / kPage]).store(entry, std::memory_order_release);
}

std::uint32_t GuestMemory::pageEntry(std::uint32_t linear) const {
    if (linear >= size_) return 0;
    auto* table = reinterpret_cast<std::uint32_t*>(bytes_ + kTablesLinear);
    return std::atomic_ref<std::uint32_t>(table[linear / kPage]).load(std::memory_order_acquire);
}

bool GuestMemory::enablePaging() {
    if (!mapSystem(kPagingOffset, (1 + kPageTables) * kPage, UC_PROT_READ | UC_PROT_WRITE)) return false;
    std::uint64_t cr3 = kDirectoryLinear, cr0 = 0;
    if (uc_reg_write(engine_, UC_X86_REG_CR3, &cr3) != UC_ERR_OK) return false;
    if (uc_reg_read(engine_, UC_X86_REG_CR0, &cr0) != UC_ERR_OK) return false;
    cr0 |= 0x80000000u;  // PG
    if (uc_reg_write(engine_, UC_X86_REG_CR0, &cr0) != UC_ERR_OK) return false;
    pagingOn_ = true;
    return true;
}

void GuestMemory::codeChanged(std::uint32_t linear, std::uint32_t size) {
    // The engine finds the bytes through the page tables (a linear address
    // is its physical one): only while the first page is present.
    if (!pagingOn_ || size == 0 || (pageEntry(linear) & kPresent) == 0) return;
    uc_ctl_remove_cache(engine_, linear, linear + size);
}

}  // namespace qrx::emu
