// The kernel's built-in system message file, HSM001.MSG.
#pragma once
#include <cstdint>
#include <span>
namespace qrx::zephos {
std::span<const std::uint8_t> builtInSystemMessages();
}  // namespace qrx::zephos
