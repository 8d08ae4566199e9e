#include "resources/string_bundle.h"

#include <cstring>
#include <memory>
#include <vector>

#include "resources/resource.h"

namespace qrx {

std::optional<std::array<std::string_view, kStringsPerBundle>> bundleTexts(std::span<const std::uint8_t> bundle) {
    if (bundle.size() < 2 || (bundle[0] | bundle[1] << 8) != kStringCodePage) return std::nullopt;
    std::array<std::string_view, kStringsPerBundle> texts;
    std::size_t at = 2;
    for (auto& text : texts) {
        // Every index below is checked against the size before it is read.
        if (at >= bundle.size()) return std::nullopt;
        const std::size_t length = bundle[at];
        if (length == 0 || bundle.size() - at - 1 < length) return std::nullopt;
        const auto* first = bundle.data() + at + 1;
        if (first[length - 1] != 0 || std::memchr(first, 0, length - 1) != nullptr) return std::nullopt;
        text = std::string_view(reinterpret_cast<const char*>(first), length - 1);
        at += 1 + length;
    }
    if (at != bundle.size()) return std::nullopt;
    return texts;
}

std::optional<std::string_view> bundleText(std::span<const std::uint8_t> bundle, unsigned slot) {
    if (slot >= kStringsPerBundle) return std::nullopt;
    auto texts = bundleTexts(bundle);
    if (!texts) return std::nullopt;
    return (*texts)[slot];
}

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
