// The bytes of NlCharClass: the class bits of end-of-file (-1) and of each
// byte value, built from the classes of 7-bit ASCII. Bytes 0x80 to 0xFF and
// -1 belong to no class.
#pragma once

#include <array>
#include <cstdint>

namespace qrx {

namespace char_class {
inline constexpr std::uint8_t kUpper = 0x01;     // A-Z
inline constexpr std::uint8_t kLower = 0x02;     // a-z
inline constexpr std::uint8_t kDigit = 0x04;     // 0-9
inline constexpr std::uint8_t kSpace = 0x08;     // 0x09-0x0D and the space
inline constexpr std::uint8_t kPunct = 0x10;     // the printable rest of ASCII
inline constexpr std::uint8_t kControl = 0x20;   // 0x00-0x1F and 0x7F
inline constexpr std::uint8_t kBlank = 0x40;     // the space only
inline constexpr std::uint8_t kHexDigit = 0x80;  // 0-9, A-F, a-f
}  // namespace char_class

namespace detail {
consteval std::array<std::uint8_t, 257> makeCharClassTable() {
    using namespace char_class;
    std::array<std::uint8_t, 257> table{};
    for (int c = 0; c < 128; ++c) {
        std::uint8_t bits = 0;
        if (c >= 'A' && c <= 'Z') bits |= kUpper;
        if (c >= 'a' && c <= 'z') bits |= kLower;
        if (c >= '0' && c <= '9') bits |= kDigit | kHexDigit;
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= kHexDigit;
        if ((c >= 0x09 && c <= 0x0D) || c == ' ') bits |= kSpace;
        if (c == ' ') bits |= kBlank;
        if (c < 0x20 || c == 0x7F) bits |= kControl;
        if (c > ' ' && c < 0x7F && (bits & (kUpper | kLower | kDigit)) == 0) bits |= kPunct;
        table[static_cast<std::size_t>(c + 1)] = bits;
    }
    return table;
}
}  // namespace detail

// Entry 0 belongs to -1, entry c + 1 to the byte value c.
inline constexpr std::array<std::uint8_t, 257> kCharClassTable = detail::makeCharClassTable();

// The class bits of a character value. Values outside -1 to 255 have no
// entry and belong to no class.
constexpr std::uint8_t charClassOf(std::int16_t c) {
    return (c >= -1 && c <= 255) ? kCharClassTable[static_cast<std::size_t>(c + 1)] : 0;
}

}  // namespace qrx
