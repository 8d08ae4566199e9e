// The runtime's items in the library's per-process data segment, as
// offsets inside the runtime's region, and their initial values.
#pragma once

#include <cstdint>
#include <span>

#include "frame/instance_data.h"

namespace qrx::runtime_data {

inline constexpr std::uint16_t kBase = instance_data::kRuntimeBase;
// CaseMapCountry: country 0 and code page 0 (the process's own), two
// words that NlUppercaseString hands to HostUppercase.
inline constexpr std::uint16_t kCaseMapCountry = 0;
inline constexpr std::uint16_t kSize = 4;  // bytes in use from kBase

// Writes the initial values of the runtime's items into its region.
void initialValues(std::span<std::uint8_t> region);

}  // namespace qrx::runtime_data
