// The string bundle reader over arbitrary bytes. Input: one control byte,
// then the payload. Control bit 0 clear: the payload is the bundle as it
// stands and bits 1-5 pick the slot (16-31 are out of range). Bit 0 set: the
// payload, cut at its NUL bytes, gives up to 16 texts made into a well-formed
// bundle, which must read back text for text; then the byte at position
// (control >> 1) of it is flipped and the damaged bundle read again. The
// bundle is copied to a buffer of its exact size, so that any read past it
// is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "resources/string_bundle.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Every view the reader hands out lies inside the bundle; an accepted bundle
// answers the same for a single slot as for all of them.
void readAll(std::span<const std::uint8_t> bundle, unsigned extraSlot) {
    const auto* begin = reinterpret_cast<const char*>(bundle.data());
    const auto* end = begin + bundle.size();
    auto texts = qrx::bundleTexts(bundle);
    for (unsigned slot : {0u, 15u, extraSlot}) {
        auto one = qrx::bundleText(bundle, slot);
        if (slot >= qrx::kStringsPerBundle || !texts) {
            require(!one);
            continue;
        }
        require(one && *one == (*texts)[slot]);
    }
    if (!texts) return;
    for (std::string_view t : *texts) {
        require(t.empty() || (t.data() >= begin && t.data() + t.size() <= end));
        require(t.find('\0') == std::string_view::npos);
    }
}

std::unique_ptr<std::uint8_t[]> exactCopy(const std::uint8_t* data, std::size_t size) {
    auto copy = std::make_unique<std::uint8_t[]>(size ? size : 1);
    if (size) std::copy(data, data + size, copy.get());
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    ++data;
    --size;

    if ((control & 1) == 0) {
        auto copy = exactCopy(data, size);
        readAll({copy.get(), size}, (control >> 1) & 31);
        return 0;
    }

    std::vector<std::string_view> texts;
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; texts.size() < qrx::kStringsPerBundle && at <= payload.size();) {
        std::size_t nul = payload.find('\0', at);
        if (nul == std::string_view::npos) nul = payload.size();
        texts.push_back(payload.substr(at, std::min<std::size_t>(nul - at, 254)));
        at = nul + 1;
    }
    std::vector<std::uint8_t> bundle{static_cast<std::uint8_t>(qrx::kStringCodePage & 0xFF),
                                     static_cast<std::uint8_t>(qrx::kStringCodePage >> 8)};
    for (unsigned slot = 0; slot < qrx::kStringsPerBundle; ++slot) {
        const std::string_view t = slot < texts.size() ? texts[slot] : std::string_view();
        bundle.push_back(static_cast<std::uint8_t>(t.size() + 1));
        bundle.insert(bundle.end(), t.begin(), t.end());
        bundle.push_back(0);
    }
    auto copy = exactCopy(bundle.data(), bundle.size());
    const std::span<const std::uint8_t> made{copy.get(), bundle.size()};
    auto back = qrx::bundleTexts(made);
    require(back.has_value());
    for (unsigned slot = 0; slot < qrx::kStringsPerBundle; ++slot)
        require((*back)[slot] == (slot < texts.size() ? texts[slot] : std::string_view()));
    readAll(made, control >> 1);

    copy[(control >> 1) % bundle.size()] ^= 0xFF;
    readAll(made, control >> 1);
    return 0;
}
