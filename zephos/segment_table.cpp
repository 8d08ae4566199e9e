#include "zephos/segment_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qrx::zephos {

namespace {

// Segments of this size or more (a stack, a thread's data, a module's code
// segment, a 64 KB block) are mapped from the system rather than taken
// from the heap and cleared: mapped pages are zero already and are neither
// written nor faulted in until the program touches them, and most of such
// a segment never is. Smaller ones, which a program may make and free by
// the thousand, stay on the heap, where that costs no system call; the
// freed 64 KB ones are kept for reuse (spare_). Under AddressSanitizer
// every segment stays on the heap, where an overrun of its storage is
// caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kMappedStorageMin = kMaxSegmentSize + 1;
#else
constexpr std::uint32_t kMappedStorageMin = 60 * 1024;
#endif

// Zero-filled storage of `size` bytes; null when the system has none.
std::shared_ptr<std::uint8_t[]> zeroedStorage(std::uint32_t size) {
    if (size >= kMappedStorageMin) {
        void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED) return nullptr;
        return {static_cast<std::uint8_t*>(bytes), [size](std::uint8_t* b) { ::munmap(b, size); }};
    }
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (bytes == nullptr) return nullptr;
    return {bytes, [](std::uint8_t* b) { std::free(b); }};
}

}  // namespace

struct SegmentTable::Retired {
    std::unique_ptr<Segment> segment;
    std::uint64_t epoch;
};

SegmentTable::SegmentTable() : Memory(&slots_) {
    for (auto& s : slots_) s.store(&kNoSegmentRecord, std::memory_order_relaxed);
}

SegmentTable::~SegmentTable() {
    // Past the high-water mark no slot was ever filled.
    for (std::uint16_t i = 0; i < slotsEverUsed_; ++i) delete slot(i);
}

unsigned SegmentTable::enterReading() const noexcept {
    // Counted in the epoch seen before and after the count: a reclaimer that
    // moved the epoch on in between has not seen this reader, so try again.
    for (;;) {
        const std::uint64_t epoch = epoch_.load(std::memory_order_seq_cst);
        const auto parity = static_cast<unsigned>(epoch & 1);
        readers_[parity].fetch_add(1, std::memory_order_seq_cst);
        if (epoch_.load(std::memory_order_seq_cst) == epoch) return parity;
        readers_[parity].fetch_sub(1, std::memory_order_seq_cst);
    }
}

void SegmentTable::leaveReading(unsigned parity) const noexcept {
    readers_[parity].fetch_sub(1, std::memory_order_seq_cst);
    if (waitingForNoReading_.load(std::memory_order_seq_cst)) [[unlikely]]
        runIfNoReading();
    // The last reader out reclaims what waited for it, unless a release is
    // under way (which reclaims itself).
    if (!pending_.load(std::memory_order_relaxed)) return;
    std::unique_lock guard(mutate_, std::try_to_lock);
    if (guard.owns_lock()) reclaim();
}

bool SegmentTable::noReading() const noexcept {
    // A reader that counted itself in a stale epoch takes its count back
    // and counts again without leaving: it is seen here at worst as one
    // more reader, and as a reader it leaves through leaveReading later.
    return readers_[0].load(std::memory_order_seq_cst) == 0 && readers_[1].load(std::memory_order_seq_cst) == 0;
}

void SegmentTable::runIfNoReading() const {
    if (noReading() && !ranWhenNoReading_.exchange(true, std::memory_order_acq_rel)) whenNoReading_();
}

void SegmentTable::whenNoReading(std::function<void()> then) {
    if (waitingForNoReading_.load(std::memory_order_relaxed)) return;  // asked once
    whenNoReading_ = std::move(then);
    waitingForNoReading_.store(true, std::memory_order_seq_cst);
    runIfNoReading();
}

void SegmentTable::reclaim() const {
    // Two steps at most: each one that finds no reader left in the epoch
    // before the current one frees what was retired before the current one.
    for (int step = 0; step < 2 && !retired_.empty(); ++step) {
        const std::uint64_t epoch = epoch_.load(std::memory_order_seq_cst);
        if (readers_[(epoch + 1) & 1].load(std::memory_order_seq_cst) != 0) break;  // epoch - 1's
        std::erase_if(retired_, [&](Retired& r) {
            if (r.epoch + 1 > epoch) return false;
            // Full-size storage no reader can see any more is kept for the
            // next allocations, which zero it.
            const Segment& seg = *r.segment;
            if (!seg.mapped && seg.capacity == kMaxSegmentSize && spare_.size() < kSpareSegments)
                spare_.push_back(std::move(r.segment->storage));
            return true;
        });
        epoch_.store(epoch + 1, std::memory_order_seq_cst);
    }
    pending_.store(!retired_.empty(), std::memory_order_relaxed);
}


std::uint16_t SegmentTable::findFreeRun(std::uint16_t count) const {
    // Index 0 stays unused so that no valid selector is mistaken for null.
    std::uint16_t run = 0;
    for (std::uint16_t i = 1; i < kCapacity; ++i) {
        run = slot(i) == nullptr ? run + 1 : 0;
        if (run == count) return static_cast<std::uint16_t>(i - count + 1);
    }
    return 0;
}

Selector SegmentTable::install(std::uint16_t index, std::unique_ptr<Segment> segment,
                               std::uint16_t runLength) {
    runLength_[index] = runLength;
    slotsEverUsed_ = std::max<std::uint16_t>(slotsEverUsed_, static_cast<std::uint16_t>(index + 1));
    slots_[index].store(segment.release(), std::memory_order_release);
    return selectorForIndex(index);
}

Selector SegmentTable::allocate(std::uint32_t size, SegmentKind kind) {
    std::uint32_t sizes[] = {size};
    return allocateRun(sizes, kind);
}

Selector SegmentTable::allocateRun(std::span<const std::uint32_t> sizes, SegmentKind kind) {
    if (sizes.empty() || sizes.size() >= kCapacity) return 0;
    for (std::uint32_t size : sizes)
        if (size == 0 || size > kMaxSegmentSize) return 0;
    const auto count = static_cast<std::uint16_t>(sizes.size());
    std::lock_guard guard(mutate_);
    std::uint16_t first = findFreeRun(count);
    if (first == 0) return 0;
    // All the storage first, so that a run is either complete or not made:
    // new storage where the spares do not reach, then the spares, zeroed.
    std::vector<std::shared_ptr<std::uint8_t[]>> storage(count);
    std::size_t spares = spare_.size();
    for (std::uint16_t k = 0; k < count; ++k) {
        if (sizes[k] == kMaxSegmentSize && spares > 0) {
            --spares;
            continue;
        }
        storage[k] = zeroedStorage(sizes[k]);
        if (!storage[k]) return 0;
    }
    for (std::uint16_t k = 0; k < count; ++k) {
        if (storage[k]) continue;
        storage[k] = std::move(spare_.back());
        spare_.pop_back();
        std::memset(storage[k].get(), 0, sizes[k]);
    }
    for (std::uint16_t k = 0; k < count; ++k)
        install(static_cast<std::uint16_t>(first + k),
                std::make_unique<Segment>(std::move(storage[k]), sizes[k], kind, false),
                k == 0 ? count : 0);
    return selectorForIndex(first);
}

Selector SegmentTable::map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size,
                           SegmentKind kind) {
    if (size == 0 || size > kMaxSegmentSize) return 0;
    std::lock_guard guard(mutate_);
    std::uint16_t index = findFreeRun(1);
    if (index == 0) return 0;
    return install(index, std::make_unique<Segment>(std::move(storage), size, kind, true), 1);
}

bool SegmentTable::free(Selector selector) {
    if (!isTableSelector(selector)) return false;
    std::uint16_t index = indexOfSelector(selector);
    if (index == 0) return false;
    std::lock_guard guard(mutate_);
    if (slot(index) == nullptr || runLength_[index] == 0) return false;
    // A thread that still uses the segment while another frees it is a
    // program error, as on the processor; but its view must not dangle into
    // the host's heap, so the storage waits for the readers of this epoch.
    const std::uint16_t count = runLength_[index];
    const std::uint64_t epoch = epoch_.load(std::memory_order_seq_cst);
    for (std::uint16_t k = 0; k < count; ++k) {
        runLength_[index + k] = 0;
        Segment* seg = slot(static_cast<std::uint16_t>(index + k));
        slots_[index + k].store(&kNoSegmentRecord, std::memory_order_release);
        retired_.push_back({std::unique_ptr<Segment>(seg), epoch});
    }
    pending_.store(true, std::memory_order_relaxed);
    reclaim();
    return true;
}

SegmentTable::Resize SegmentTable::resize(Selector selector, std::uint32_t size) {
    if (!isTableSelector(selector) || size == 0 || size > kMaxSegmentSize)
        return Resize::NotResizable;
    std::uint16_t index = indexOfSelector(selector);
    std::lock_guard guard(mutate_);
    Segment* seg = slot(index);
    if (seg == nullptr || seg->mapped || runLength_[index] != 1) return Resize::NotResizable;
    if (size > seg->capacity) return Resize::NoRoom;
    const std::uint32_t old = seg->size.load(std::memory_order_relaxed);
    if (size > old) std::memset(seg->storage.get() + old, 0, size - old);
    seg->setSize(size);
    return Resize::Done;
}

std::size_t SegmentTable::segmentsInUse() const {
    std::size_t n = 0;
    for (const auto& slot : slots_) n += slot.load(std::memory_order_relaxed) != &kNoSegmentRecord;
    return n;
}

}  // namespace qrx::zephos
