// The machine's own memory: the system area above the segments' windows,
// its global descriptor table and the byte values of the slots. Only the
// machine's sources include this.
#pragma once

#include <cstdint>

#include "emu/guest_memory.h"

namespace qrx::emu::layout {

// The system area, by page: the local descriptor table (16 pages), a page
// with the global table and the task segment, the ring-0 code, the ring-0
// stack; then the page directory and tables (GuestMemory::kPagingOffset).
// Only the code page is executable; every page is supervisor-only.
inline constexpr std::uint32_t kLdtOffset = 0, kLdtSize = 0x10000;
inline constexpr std::uint32_t kTablesOffset = 0x10000;
inline constexpr std::uint32_t kCodeOffset = 0x11000;
inline constexpr std::uint32_t kStackOffset = 0x12000;
inline constexpr std::uint32_t kPage = GuestMemory::kPage;

inline constexpr std::uint32_t kGdtLinear = GuestMemory::kSystemLinear + kTablesOffset;
inline constexpr std::uint32_t kTssLinear = kGdtLinear + 0x100;
inline constexpr std::uint32_t kCodeLinear = GuestMemory::kSystemLinear + kCodeOffset;
inline constexpr std::uint32_t kStackLinear = GuestMemory::kSystemLinear + kStackOffset;

inline constexpr std::uint16_t kGdtEntries = 5;
inline constexpr std::uint16_t kRing0Code = 0x08, kRing0Stack = 0x10, kLdtSelector = 0x18, kTssSelector = 0x20;
// A 16-bit task segment: the ring-0, 1 and 2 stacks it names are null, so
// a call through a gate inward raises the invalid-task-segment trap; it
// has no I/O map, so every port is refused at ring 3.
inline constexpr std::uint32_t kTssLimit = 0x2B;

inline constexpr std::uint16_t kEnterOffset = 0;  // one far return to ring 3
inline constexpr std::uint16_t kStopOffset = 1;   // the run's end address, never reached from ring 3
inline constexpr std::uint16_t kStackTop = 0x1000;

inline constexpr std::uint8_t kFarReturn = 0xCB, kNearReturn = 0xC3, kHalt = 0xF4;

}  // namespace qrx::emu::layout
