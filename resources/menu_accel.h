// Menu templates and accelerator tables in their stored forms, and the
// codecs for them. The encoders are inline so that the resource generator,
// which is not linked with the library, writes the bytes the readers take.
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

inline std::vector<std::uint8_t> encodeMenuTemplate(const MenuTemplate& m) {
    const std::uint32_t total = kMenuHeaderSize;
    return {static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8),
            static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 24),
            static_cast<std::uint8_t>(m.codePage), static_cast<std::uint8_t>(m.codePage >> 8),
            static_cast<std::uint8_t>(m.headerWord), static_cast<std::uint8_t>(m.headerWord >> 8),
            static_cast<std::uint8_t>(m.itemCount), static_cast<std::uint8_t>(m.itemCount >> 8)};
}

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
inline std::optional<std::vector<std::uint8_t>> encodeAcceleratorTable(const AcceleratorTable& t) {
    if (t.entries.size() > 0xFFFF) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(4 + 6 * t.entries.size());
    auto put = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put(static_cast<std::uint16_t>(t.entries.size()));
    put(t.codePage);
    for (const auto& e : t.entries) {
        put(e.flags);
        put(e.key);
        put(e.command);
    }
    return out;
}

// None unless the bytes hold exactly the count's entries and nothing more.
std::optional<AcceleratorTable> readAcceleratorTable(std::span<const std::uint8_t> bytes);

}  // namespace qrx
