// The runtime's items in the library's per-process data segment, as
// offsets inside the runtime's region, and their initial values.
#pragma once

#include <cstdint>
#include <span>

#include "frame/far_ptr.h"
#include "frame/instance_core.h"

namespace qrx::runtime_data {

// NlCharClass, exported (ordinals 156, 157): 257 bytes of class bits, the
// first for -1 and then one per byte value (runtime/char_class.h).
inline constexpr std::uint16_t kCharClass = 0;
inline constexpr std::uint16_t kCharClassSize = 257;
// The country record that NlIsLeadByte and NlUppercaseString hand to the
// kernel: two zero words, the process's own country and code page.
inline constexpr std::uint16_t kOwnCountry = kCharClass + kCharClassSize + 1;  // word-aligned
inline constexpr std::uint16_t kOwnCountrySize = 4;

// ArgumentBlock, exported field by field (ordinals 3, 4, 5, 2): the vector
// of 20 far pointers, the two spare cells and the count. Zero at load.
inline constexpr std::uint16_t kArgvSlots = 20;
inline constexpr std::uint16_t kArgv = (kOwnCountry + kOwnCountrySize + 3) & ~3;  // NlArgv, aligned
inline constexpr std::uint16_t kSpareCell1 = kArgv + 4 * kArgvSlots;  // NlSpareCell1
inline constexpr std::uint16_t kSpareCell2 = kSpareCell1 + 4;         // NlSpareCell2
inline constexpr std::uint16_t kArgc = kSpareCell2 + 4;               // NlArgc
// ArgumentText: the argument part of the command line, cut into words.
inline constexpr std::uint16_t kArgumentText = kArgc + 2;
inline constexpr std::uint16_t kArgumentTextSize = 262;
// The variable whose presence stops NlWriteTextAttribute, as a name the
// environment look-up can be handed.
inline constexpr std::uint16_t kNoSetEaName = kArgumentText + kArgumentTextSize;  // "NO_SET_EA"

inline constexpr std::uint16_t kSize = kNoSetEaName + 10;  // bytes in use

// The far address of an item in the instance's data segment.
inline FarPtr at(const InstanceCore& self, std::uint16_t offset) {
    return regionItem(self, self.slots().runtime, "runtime", offset);
}

// Writes the initial values of the runtime's items into its region.
void initialValues(std::span<std::uint8_t> region);

}  // namespace qrx::runtime_data
