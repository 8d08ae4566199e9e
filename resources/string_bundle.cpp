#include "resources/string_bundle.h"

#include <cstring>

namespace qrx {

std::optional<std::array<std::string_view, kStringsPerBundle>> bundleTexts(std::span<const std::uint8_t> bundle) {
    if (bundle.size() < 2 || !isResourceCodePage(static_cast<std::uint16_t>(bundle[0] | bundle[1] << 8)))
        return std::nullopt;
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

std::optional<std::uint16_t> bundleCodePage(std::span<const std::uint8_t> bundle) {
    if (!bundleTexts(bundle)) return std::nullopt;
    return static_cast<std::uint16_t>(bundle[0] | bundle[1] << 8);
}

std::optional<std::string_view> bundleText(std::span<const std::uint8_t> bundle, unsigned slot) {
    if (slot >= kStringsPerBundle) return std::nullopt;
    auto texts = bundleTexts(bundle);
    if (!texts) return std::nullopt;
    return (*texts)[slot];
}

std::vector<std::uint8_t> encodeStringBundle(const std::array<std::string_view, kStringsPerBundle>& texts,
                                             std::uint16_t codePage) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(codePage & 0xFF),
                                    static_cast<std::uint8_t>(codePage >> 8)};
    for (std::string_view text : texts) {
        bytes.push_back(static_cast<std::uint8_t>(text.size() + 1));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

}  // namespace qrx
