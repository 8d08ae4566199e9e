// The library's numbered strings in their stored bundles: the bundle's
// encoder (for the resource generator), its decoders, and the look-up in the
// library's own catalogue. A bundle
// is the code page word (437; a translated library's 850 or 932) and 16
// entries, each a length byte L (text bytes plus one), the text and a NUL;
// an empty slot is L = 1 and a NUL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qrx {

inline constexpr std::uint16_t kStringCodePage = 437;
inline constexpr unsigned kStringsPerBundle = 16;

// The code pages a resource's texts may be recorded in: the catalogue's
// 437, and 850 and 932 for a translated library.
constexpr bool isResourceCodePage(std::uint16_t codePage) {
    return codePage == 437 || codePage == 850 || codePage == 932;
}

// The bundle (1-4096) and slot (0-15) that hold a string id.
constexpr std::uint16_t stringBundleId(std::uint16_t id) { return static_cast<std::uint16_t>(id / 16u + 1u); }
constexpr unsigned stringSlot(std::uint16_t id) { return id % 16u; }

// All 16 texts of a stored bundle, each a view into `bundle`; none unless
// the whole bundle is well formed: a resource code page, every entry inside the
// bytes with its NUL in place and no NUL within its text, and nothing after
// the last entry.
std::optional<std::array<std::string_view, kStringsPerBundle>> bundleTexts(std::span<const std::uint8_t> bundle);

// The code page word of a well-formed bundle; none for a malformed one.
std::optional<std::uint16_t> bundleCodePage(std::span<const std::uint8_t> bundle);

// One slot's text (empty for an empty slot); none for a malformed bundle or
// a slot above 15.
std::optional<std::string_view> bundleText(std::span<const std::uint8_t> bundle, unsigned slot);

// The stored bundle of 16 texts (an empty one for an empty slot). Each text
// is at most 254 bytes and holds no NUL; the caller checks that.
std::vector<std::uint8_t> encodeStringBundle(const std::array<std::string_view, kStringsPerBundle>& texts,
                                             std::uint16_t codePage = kStringCodePage);

// A string of the library's own catalogue, or the empty text when its slot
// or its bundle is empty. Constant time after the first call, which indexes
// the bundles once; the view lives as long as the program.
std::string_view libraryString(std::uint16_t id);

}  // namespace qrx
