// What the source form and the compiled form share inside the message file
// code: the file's fixed sizes, the library's limits and the source lines
// the dump writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::msgfile::detail {

inline constexpr std::size_t kHeaderSize = 31;
inline constexpr char kSignature[8] = {'\xFF', 'Q', 'M', 'S', 'G', 'F', '1', '\0'};
inline constexpr std::string_view kLineEnd = "\r\n";
// The library takes a record's length as a 16-bit difference of its two
// index entries, and a 16-bit index skip as a 16-bit product.
inline constexpr std::size_t kMaxRecord = 0xFFFF;
inline constexpr std::size_t kMaxNarrowEntries = 0x8000;
// Where a file records its code page: "CP" and the page as a 16-bit number,
// in header bytes the library's reader skips.
inline constexpr std::size_t kCodePageMark = 16;
inline constexpr std::size_t kCodePageAt = 18;

inline std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
inline void putLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The component, first and index lines, and the codepage line when one is
// recorded.
std::string formatHeader(std::string_view component, std::uint16_t first, bool wideIndex, std::uint16_t codePage);
// One record's line; nothing for a gap ("?" before the last record). Under
// 932 a double-byte character is written as it stands.
std::string formatRecord(std::uint32_t number, std::string_view record, bool last, std::uint16_t codePage);

}  // namespace qrx::msgfile::detail
