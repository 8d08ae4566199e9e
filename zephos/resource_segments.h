// The segments a process's resources are served in. A resource is loaded
// (copied into a read-only segment) on its first request, and one copy per
// module and process serves every later request, which all get the same
// selector. Each request is a use; a caller gives a use back by freeing the
// selector. When the last use is given back the segment is discarded, to be
// loaded again on the next request; an accelerator table stays once loaded.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "frame/far_ptr.h"

namespace qrx::zephos {

class SegmentTable;

class ResourceSegments {
public:
    // The selector serving the resource, mapped now when it is not loaded;
    // 0 when the table is full.
    Selector acquire(SegmentTable& segments, std::uint16_t module, std::uint16_t kind, std::uint16_t id,
                     std::span<const std::uint8_t> bytes);
    // Gives back one use of a resource's selector; false when the selector
    // serves no resource or has no use left to give back.
    bool release(SegmentTable& segments, Selector selector);
    // How many resources are loaded now, to tell a leak.
    std::size_t loaded() const;

private:
    struct Entry {
        std::uint16_t module, kind, id;
        Selector selector;
        std::uint32_t uses;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace qrx::zephos
