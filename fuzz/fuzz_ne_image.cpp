// The NE reader and relocation linker on outside bytes: every parsed image
// is linked segment by segment into buffers of its allocations, with a
// resolver that refuses some targets, so that every table offset, count,
// site and chain is exercised.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emu/ne_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = qrx::emu::parseNeImage(std::span<const std::uint8_t>(data, size));
    auto* image = std::get_if<qrx::emu::NeImage>(&parsed);
    if (!image) return 0;
    for (const std::string& name : image->moduleReferences) (void)name.size();
    for (std::uint16_t offset = 0; offset < 64; ++offset) (void)image->importedName(offset);
    const auto resolve = [&](const qrx::emu::NeRelocation& rel) -> std::optional<qrx::emu::NeTarget> {
        if (rel.target() == qrx::emu::ne::kImportName && !image->importedName(rel.second)) return std::nullopt;
        if (rel.second % 7 == 3) return std::nullopt;
        return qrx::emu::NeTarget{qrx::FarPtr::make(0x0F, rel.second)};
    };
    for (const qrx::emu::NeSegment& segment : image->segments) {
        std::vector<std::uint8_t> memory(segment.allocation);
        std::copy(segment.bytes.begin(), segment.bytes.end(), memory.begin());
        (void)qrx::emu::linkSegment(segment, memory, resolve);
    }
    return 0;
}
