// ZEPHOS: the kernel's own module for 16-bit programs, a few kernel
// services under our own ordinals, called far with the library's far cdecl
// convention (arguments above the far return address, first lowest; the
// caller pops them; the result in AX):
//
//   1  ZephosWrite(handle w, buffer p, count w, out count p) -> AX code
//      Handles 1 and 2 go to the run's console (the Linux standard output
//      and error by default); others to the kernel's HostWrite.
//   2  ZephosExit(result w)                                  -> no return
//      Ends the program; the parent sees the result code.
//   3  ZephosCommandLine(out selector p, out offset p)       -> AX code
//      The environment segment and the offset of the command line in it:
//      the program name, a zero byte, the arguments, a zero byte.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "frame/module.h"

namespace qrx::emu {

inline constexpr std::string_view kZephosModuleName = "ZEPHOS";

namespace zephos_ordinal {
inline constexpr std::uint16_t kWrite = 1, kExit = 2, kCommandLine = 3;
}

// Where a program's standard output and error go.
using Console = std::function<void(std::uint16_t handle, std::span<const std::uint8_t> bytes)>;
Console linuxConsole();

// The module image, for the kernel's registry. Its services act on the
// calling program's machine (CallerRegisters::processor); called from
// anywhere else they fail as an entry that is not there.
ModuleImage& zephosModuleImage();

}  // namespace qrx::emu
