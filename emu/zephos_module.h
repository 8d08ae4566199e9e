// ZEPHOS: the kernel's own module for 16-bit programs, a few kernel
// services under our own ordinals, called far with the library's far cdecl
// convention (arguments above the far return address, first lowest; the
// caller pops them; the result in AX):
//
//   1  ZephosWrite(handle w, buffer p, count w, out count p) -> AX code
//      The kernel's HostWrite on the process's handle: 1 and 2 are its
//      standard output and error (ProcessSpec::standardHandles).
//   2  ZephosExit(result w)                                  -> no return
//      Ends the program; the parent sees the result code.
//   3  ZephosCommandLine(out selector p, out offset p)       -> AX code
//      The environment segment and the offset of the command line in it:
//      the program name, a zero byte, the arguments, a zero byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/module.h"

namespace qrx::emu {

inline constexpr std::string_view kZephosModuleName = "ZEPHOS";

namespace zephos_ordinal {
inline constexpr std::uint16_t kWrite = 1, kExit = 2, kCommandLine = 3;
}

// The module image, for the kernel's registry. Its services act on the
// calling program's machine (CallerRegisters::processor); called from
// anywhere else they end as a processor-level routine called natively
// (CallOutcome::Status::NoProcessor), before any effect.
ModuleImage& zephosModuleImage();

}  // namespace qrx::emu
