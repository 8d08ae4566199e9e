// The library's own catalogue, indexed by bundle over the compiled
// resources the library carries.
#include <array>
#include <vector>

#include "resources/resource.h"
#include "resources/string_bundle.h"

namespace qrx {

namespace {

// Bundle number to its row of texts; row 0 is all empty and stands for every
// absent (or, never in a built library, malformed) bundle.
struct StringIndex {
    std::array<std::uint16_t, 4097> row{};
    std::vector<std::array<std::string_view, kStringsPerBundle>> rows{1};

    StringIndex() {
        for (const ResourceEntry& e : libraryResources()) {
            if (e.kind != ResourceKind::StringBundle || e.id == 0 || e.id > 4096) continue;
            auto texts = bundleTexts(e.bytes);
            if (!texts) continue;
            row[e.id] = static_cast<std::uint16_t>(rows.size());
            rows.push_back(*texts);
        }
    }
};

}  // namespace

std::string_view libraryString(std::uint16_t id) {
    static const StringIndex index;
    return index.rows[index.row[stringBundleId(id)]][stringSlot(id)];
}

}  // namespace qrx
