/*
 * Counts the uses of each loaded resource in one list, searched by identity to acquire and by
 * selector to release, under one mutex held through the mapping or freeing, so no resource is
 * mapped twice at once.
 */
#include "zephos/resource_segments.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "resources/resource.h"
#include "zephos/segment_table.h"

namespace qrx::zephos {

Selector ResourceSegments::acquire(SegmentTable& segments, std::uint16_t module, std::uint16_t kind,
                                   std::uint16_t id, std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(mutex_);
    auto loaded = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.module == module && e.kind == kind && e.id == id;
    });
    if (loaded != entries_.end()) {
        // The bytes passed in are ignored here; an accelerator table left at 0 uses goes back to
        // 1.
        ++loaded->uses;
        return loaded->selector;
    }
    auto storage = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[bytes.size()]);
    std::memcpy(storage.get(), bytes.data(), bytes.size());
    const Selector selector =
        segments.map(std::move(storage), static_cast<std::uint32_t>(bytes.size()), SegmentKind::ReadOnlyData);
    // A failed mapping is not recorded, so the next request tries again.
    if (selector != 0) entries_.push_back({module, kind, id, selector, 1});
    return selector;
}

bool ResourceSegments::release(SegmentTable& segments, Selector selector) {
    std::lock_guard guard(mutex_);
    auto held = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.selector == selector; });
    // A kept accelerator table can be listed with 0 uses; refusing it stops the unsigned count
    // from wrapping.
    if (held == entries_.end() || held->uses == 0) return false;
    if (--held->uses == 0 && held->kind != static_cast<std::uint16_t>(ResourceKind::AcceleratorTable)) {
        segments.free(selector);
        entries_.erase(held);
    }
    return true;
}

std::size_t ResourceSegments::loaded() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

}  // namespace qrx::zephos
