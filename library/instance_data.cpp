// The initial image of the per-process data segment: the frame's items,
// then each subsystem's region filled by its own initializer.
#include <algorithm>
#include <array>

#include "library/instance_layout.h"
#include "messages/message_data.h"
#include "probe/probe_data.h"
#include "runtime/runtime_data.h"

namespace qrx::instance_data {

namespace {

constexpr std::array<std::uint8_t, kFrameSize> kFrameItems = {
    0, 0,  // NlModuleHandle
    1, 0,  // NlConstantWord
};
static_assert(message_data::kSize <= kMessagesSize, "the messages' items overflow their region");
static_assert(runtime_data::kSize <= kRuntimeSize, "the runtime's items overflow its region");
static_assert(probe_data::kSize <= kProbeSize, "the probe's items overflow its region");

std::array<std::uint8_t, kSize> build() {
    std::array<std::uint8_t, kSize> image{};
    std::copy(kFrameItems.begin(), kFrameItems.end(), image.begin());
    message_data::initialValues(std::span(image).subspan(kMessagesBase, kMessagesSize));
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
