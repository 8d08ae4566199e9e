// The messages' items in the library's per-process data segment, as
// offsets inside the messages' region, and their initial values.
#pragma once

#include <cstdint>
#include <span>

#include "frame/far_ptr.h"
#include "frame/instance_core.h"

namespace qrx::message_data {

inline constexpr std::uint16_t kBootDrivePattern = 0;   // "?:\" and a zero byte
inline constexpr std::uint16_t kPathVariableName = 4;   // "DPATH"
inline constexpr std::uint16_t kSystemMessageFile = 10; // "HSM001.MSG"
inline constexpr std::uint16_t kSize = 22;

// The far address of an item in the instance's data segment.
inline FarPtr at(const InstanceCore& self, std::uint16_t offset) {
    return regionItem(self, self.slots().messages, "messages", offset);
}

// Writes the initial values of the messages' items into their region.
void initialValues(std::span<std::uint8_t> region);

}  // namespace qrx::message_data
