// Finds, in a code segment's bytes, the instructions the engine would run
// outside the processor's protection: those that reach memory with a
// 32-bit offset, which the engine does not check against the segment's
// limit, and the encodings it cannot translate at all (it aborts the host
// process). Every byte is taken as a possible start of an instruction, as a
// jump may land on any of them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qrx::emu {

struct CodeSites {
    // Offsets of instruction starts whose accesses the machine checks,
    // as runs [first, last] of consecutive offsets.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> checked;
    // Offsets of instructions the machine must never let the engine translate.
    std::vector<std::uint32_t> untranslatable;
};

CodeSites scanCode(std::span<const std::uint8_t> bytes);

}  // namespace qrx::emu
