// Finds, in a code segment's bytes, the instructions the engine would run
// outside the processor's protection: those that reach memory with a
// 32-bit offset, which the engine does not check against the segment's
// limit, near transfers with a 32-bit IP, whose target it does not check
// either, and reads of an execute-only segment through CS, which it does
// not refuse (all checked when they run); and those it must never run: the
// encodings it cannot translate at all (it aborts the host process: far
// transfers through a register, LOCK where it is not allowed), port
// access, INT n, ICEBP, instructions over 15 bytes and the system-call
// instructions, which it lets through at privilege 3 where the processor
// traps. Every byte is taken as a possible start of an instruction, as a
// jump may land on any of them.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qrx::emu {

struct CodeSites {
    // Offsets of instruction starts whose accesses the machine checks,
    // as runs [first, last] of consecutive offsets.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> checked;
    // Instructions the engine must never translate: the trap each raises.
    struct Refused {
        std::uint32_t offset;
        std::uint16_t trap;
        const char* reason;
        // The engine translates it safely (it only runs it where the
        // processor traps): a hook before it is enough, no exit is needed.
        bool translatable = false;
    };
    std::vector<Refused> refused;
};

// `executeOnly`: the segment cannot be read, so reads through CS are checked too.
CodeSites scanCode(std::span<const std::uint8_t> bytes, bool executeOnly);

}  // namespace qrx::emu
