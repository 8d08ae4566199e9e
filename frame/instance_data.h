// Layout of the library's per-process data segment: the items that callers
// and the kernel reach by address. A new process gets a copy of the
// initial image when it loads the library.
#pragma once

#include <cstdint>
#include <span>

namespace qrx::instance_data {

inline constexpr std::uint16_t kModuleHandle = 0;      // word, exported
inline constexpr std::uint16_t kConstantWord = 2;      // word, exported, always 1
inline constexpr std::uint16_t kBootDrivePattern = 4;  // "?:\" and a zero byte
inline constexpr std::uint16_t kPathVariableName = 8;   // "DPATH"
inline constexpr std::uint16_t kSystemMessageFile = 14; // "HSM001.MSG"
inline constexpr std::uint16_t kSize = 26;

// The initial values, kSize bytes.
std::span<const std::uint8_t> initialImage();

}  // namespace qrx::instance_data
