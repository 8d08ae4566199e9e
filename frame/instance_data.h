// The frame's own items in the library's per-process data segment, which
// callers reach by address. They come first; the library lays out the rest
// of the segment, one region per subsystem (library/instance_layout.h).
#pragma once

#include <cstdint>

namespace qrx::instance_data {

inline constexpr std::uint16_t kModuleHandle = 0;  // word, exported
inline constexpr std::uint16_t kConstantWord = 2;  // word, exported, always 1
inline constexpr std::uint16_t kFrameSize = 4;

}  // namespace qrx::instance_data
