// Layout of the library's per-process data segment: the frame's items,
// then a region per subsystem, each laid out by its subsystem from the base
// the library gives it here. A new process gets a copy of the initial image
// (library/instance_data.cpp) when it loads the library.
#pragma once

#include <cstdint>
#include <span>

#include "frame/instance_data.h"

namespace qrx::instance_data {

inline constexpr std::uint16_t kMessagesBase = kFrameSize;
inline constexpr std::uint16_t kMessagesSize = 28;
inline constexpr std::uint16_t kRuntimeBase = kMessagesBase + kMessagesSize;
inline constexpr std::uint16_t kRuntimeSize = 2048;
inline constexpr std::uint16_t kProbeBase = kRuntimeBase + kRuntimeSize;
inline constexpr std::uint16_t kProbeSize = 2048;
inline constexpr std::uint16_t kSize = kProbeBase + kProbeSize;
// The runtime aligns its items relative to its base.
static_assert(kRuntimeBase % 4 == 0 && kProbeBase % 4 == 0);

// The initial values, kSize bytes.
std::span<const std::uint8_t> initialImage();

}  // namespace qrx::instance_data
