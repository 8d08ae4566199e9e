// The problem-report items in the library's per-process data segment, as
// offsets inside the probe's region, and their initial values.
#pragma once

#include <cstdint>
#include <span>

#include "frame/instance_data.h"

namespace qrx::probe_data {

inline constexpr std::uint16_t kBase = instance_data::kProbeBase;
inline constexpr std::uint16_t kSize = 0;  // bytes in use from kBase

// Writes the initial values of the probe's items into its region.
void initialValues(std::span<std::uint8_t> region);

}  // namespace qrx::probe_data
