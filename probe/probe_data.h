// The problem-report items in the library's per-process data segment, as
// offsets inside the probe's region, and their initial values.
#pragma once

#include <cstdint>
#include <span>

#include "frame/far_ptr.h"
#include "frame/instance_core.h"

namespace qrx::probe_data {

// Offsets from the start of the probe's region.
inline constexpr std::uint16_t kDefaultOriginator = 0;   // 8 characters and a NUL, "????????"
inline constexpr std::uint16_t kOriginatorLength = 8;
inline constexpr std::uint16_t kPlusMarkDatum = 10;      // 0xFF, 0x37, 0x00
inline constexpr std::uint16_t kRequestTag = 14;         // "PXQRX"
inline constexpr std::uint16_t kModuleName = 20;         // "QRXPSI16"
inline constexpr std::uint16_t kProductMessageFile = 30; // "QRX.MSG"
inline constexpr std::uint16_t kSystemMessageFile = 38;  // "HSM001.MSG"
inline constexpr std::uint16_t kLowerTypeLetters = 50;   // "ewi"
inline constexpr std::uint16_t kUpperTypeLetters = 54;   // "EWI"
inline constexpr std::uint16_t kDecimalDigits = 58;      // "0123456789"
inline constexpr std::uint16_t kDefaultFormatBuffer = 70;
inline constexpr std::uint16_t kDefaultFormatBufferSize = 262;
inline constexpr std::uint16_t kSize = kDefaultFormatBuffer + kDefaultFormatBufferSize;

// The far address of an item in the instance's data segment.
inline FarPtr at(const InstanceCore& self, std::uint16_t offset) {
    return regionItem(self, self.slots().probe, "probe", offset);
}

// Writes the initial values of the probe's items into its region.
void initialValues(std::span<std::uint8_t> region);

}  // namespace qrx::probe_data
