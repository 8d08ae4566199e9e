#include "resources/menu_accel.h"

namespace qrx {

namespace {

std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::vector<std::uint8_t> encodeMenuTemplate(const MenuTemplate& m) {
    const std::uint32_t total = kMenuHeaderSize;
    return {static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8),
            static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 24),
            static_cast<std::uint8_t>(m.codePage), static_cast<std::uint8_t>(m.codePage >> 8),
            static_cast<std::uint8_t>(m.headerWord), static_cast<std::uint8_t>(m.headerWord >> 8),
            static_cast<std::uint8_t>(m.itemCount), static_cast<std::uint8_t>(m.itemCount >> 8)};
}

std::optional<std::vector<std::uint8_t>> encodeAcceleratorTable(const AcceleratorTable& t) {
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

std::optional<MenuTemplate> readMenuTemplate(std::span<const std::uint8_t> b) {
    if (b.size() != kMenuHeaderSize) return std::nullopt;
    const std::uint32_t total = get16(b, 0) | (static_cast<std::uint32_t>(get16(b, 2)) << 16);
    if (total != b.size()) return std::nullopt;
    MenuTemplate m{.codePage = get16(b, 4), .headerWord = get16(b, 6), .itemCount = get16(b, 8)};
    // Items would follow the header; with none there, a count above 0 lies.
    if (m.itemCount != 0) return std::nullopt;
    return m;
}

std::optional<AcceleratorTable> readAcceleratorTable(std::span<const std::uint8_t> b) {
    if (b.size() < 4) return std::nullopt;
    const std::size_t count = get16(b, 0);
    // Two entries need exactly 4 + 6 * 2 = 16 bytes. This bounds the loop's reads and also the
    // reservation, so a false count cannot cause a large allocation.
    if (b.size() != 4 + 6 * count) return std::nullopt;
    AcceleratorTable t{.codePage = get16(b, 2)};
    t.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + 6 * i;
        t.entries.push_back({get16(b, at), get16(b, at + 2), get16(b, at + 4)});
    }
    return t;
}

}  // namespace qrx
