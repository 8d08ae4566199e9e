/*
 * Finds a resource by binary search, which relies on the table being sorted by kind, then id.
 */
#include "resources/resource.h"

#include <algorithm>

namespace qrx {

std::optional<std::span<const std::uint8_t>> findLibraryResource(ResourceKind kind, std::uint16_t id) {
    auto all = libraryResources();
    auto it = std::lower_bound(all.begin(), all.end(), std::pair{kind, id},
                               [](const ResourceEntry& e, std::pair<ResourceKind, std::uint16_t> key) {
                                   return std::pair{e.kind, e.id} < key;
                               });
    // The search stops at the first entry not below the key, which may be the end or a different
    // resource.
    if (it == all.end() || it->kind != kind || it->id != id) return std::nullopt;
    return it->bytes;
}

}  // namespace qrx
