// The runtime's items in the library's per-process data segment, as
// offsets inside the runtime's region, and their initial values.
#pragma once

#include <cstdint>
#include <span>

#include "frame/instance_data.h"

namespace qrx::runtime_data {

inline constexpr std::uint16_t kBase = instance_data::kRuntimeBase;

// NlCharClass, exported (ordinals 156, 157): 257 bytes of class bits, the
// first for -1 and then one per byte value (runtime/char_class.h).
inline constexpr std::uint16_t kCharClass = kBase;
inline constexpr std::uint16_t kCharClassSize = 257;
// DbcsCountry: the country record NlIsLeadByte hands to the kernel, two
// zero words (the process's own country and code page).
inline constexpr std::uint16_t kDbcsCountry = kCharClass + kCharClassSize + 1;  // word-aligned
inline constexpr std::uint16_t kDbcsCountrySize = 4;

inline constexpr std::uint16_t kSize = kDbcsCountry + kDbcsCountrySize - kBase;  // bytes in use from kBase

// Writes the initial values of the runtime's items into its region.
void initialValues(std::span<std::uint8_t> region);

}  // namespace qrx::runtime_data
