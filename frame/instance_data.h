// Layout of the library's per-process data segment: the items that callers
// and the kernel reach by address. A new process gets a copy of the
// initial image (library/instance_data.cpp) when it loads the library.
//
// The frame's own items come first; each subsystem owns a region of its
// own and lays its items out inside it (runtime/runtime_data.h,
// probe/probe_data.h).
#pragma once

#include <cstdint>
#include <span>

namespace qrx::instance_data {

inline constexpr std::uint16_t kModuleHandle = 0;      // word, exported
inline constexpr std::uint16_t kConstantWord = 2;      // word, exported, always 1
inline constexpr std::uint16_t kBootDrivePattern = 4;  // "?:\" and a zero byte
inline constexpr std::uint16_t kPathVariableName = 8;   // "DPATH"
inline constexpr std::uint16_t kSystemMessageFile = 14; // "HSM001.MSG"
inline constexpr std::uint16_t kFrameSize = 26;

// The subsystems' regions.
inline constexpr std::uint16_t kRuntimeBase = 32;
inline constexpr std::uint16_t kRuntimeSize = 2048;
inline constexpr std::uint16_t kProbeBase = kRuntimeBase + kRuntimeSize;
inline constexpr std::uint16_t kProbeSize = 2048;
inline constexpr std::uint16_t kSize = kProbeBase + kProbeSize;

// The initial values, kSize bytes.
std::span<const std::uint8_t> initialImage();

}  // namespace qrx::instance_data
