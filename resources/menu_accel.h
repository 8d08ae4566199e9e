// Menu templates and accelerator tables in their stored forms, and the
// codecs for them. Each encoder lives beside its reader (menu_accel.cpp), so
// that the resource generator writes the bytes the readers take.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qrx {

// A menu template: the total length (32 bits), the code page, a header word
// and the item count (16 bits each). The library's only menu has no items,
// so that is the one form the codec knows: a count above 0 is not read.
inline constexpr std::size_t kMenuHeaderSize = 10;
// The header word of the library's menu, carried as stored.
inline constexpr std::uint16_t kMenuHeaderWord = 4;

struct MenuTemplate {
    std::uint16_t codePage = 437;
    std::uint16_t headerWord = kMenuHeaderWord;
    std::uint16_t itemCount = 0;
    bool operator==(const MenuTemplate&) const = default;
};

std::vector<std::uint8_t> encodeMenuTemplate(const MenuTemplate& m);

// None unless the bytes are exactly one item-less menu whose total length
// is its size; the code page and header word are reported as stored.
std::optional<MenuTemplate> readMenuTemplate(std::span<const std::uint8_t> bytes);

// Accelerator flag bits; only the virtual-key bit has a value the library
// uses, so only it is named.
inline constexpr std::uint16_t kAccelVirtualKey = 0x0002;
inline constexpr std::uint16_t kVirtualKeyF5 = 0x24;

struct Accelerator {
    std::uint16_t flags = 0;
    std::uint16_t key = 0;
    std::uint16_t command = 0;
    bool operator==(const Accelerator&) const = default;
};

struct AcceleratorTable {
    std::uint16_t codePage = 437;
    std::vector<Accelerator> entries;  // in stored order
    bool operator==(const AcceleratorTable&) const = default;
};

// 16-bit words: the entry count, the code page, then flags, key and command
// per entry. None when the table has more than 65535 entries.
std::optional<std::vector<std::uint8_t>> encodeAcceleratorTable(const AcceleratorTable& t);

// None unless the bytes hold exactly the count's entries and nothing more.
std::optional<AcceleratorTable> readAcceleratorTable(std::span<const std::uint8_t> bytes);

}  // namespace qrx
