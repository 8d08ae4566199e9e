// The initial image of the per-process data segment: the frame's items,
// then each subsystem's region filled by its own initializer.
#include "frame/instance_data.h"

#include <algorithm>
#include <array>

#include "probe/probe_data.h"
#include "runtime/runtime_data.h"

namespace qrx::instance_data {

namespace {

constexpr std::array<std::uint8_t, kFrameSize> kFrameItems = {
    0, 0,              // NlModuleHandle
    1, 0,              // NlConstantWord
    '?', ':', '\\', 0,  // the boot drive's root, before substitution
    'D', 'P', 'A', 'T', 'H', 0,
    'H', 'S', 'M', '0', '0', '1', '.', 'M', 'S', 'G', 0,
    0,
};
static_assert(kFrameSize <= kRuntimeBase, "the frame's items overflow into the runtime's region");

std::array<std::uint8_t, kSize> build() {
    std::array<std::uint8_t, kSize> image{};
    std::copy(kFrameItems.begin(), kFrameItems.end(), image.begin());
    runtime_data::initialValues(std::span(image).subspan(kRuntimeBase, kRuntimeSize));
    probe_data::initialValues(std::span(image).subspan(kProbeBase, kProbeSize));
    return image;
}

}  // namespace

std::span<const std::uint8_t> initialImage() {
    static const std::array<std::uint8_t, kSize> image = build();
    return image;
}

}  // namespace qrx::instance_data
