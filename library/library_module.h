// The library as a loadable module named QRXNL001.
#pragma once

#include "frame/module.h"

namespace qrx {

class LibraryInstance;

inline constexpr std::string_view kLibraryModuleName = "QRXNL001";

// The image the kernel loads; one per program, shared by every process.
ModuleImage& libraryModuleImage();

// The library's instance behind a module instance made by that image, or
// null for an instance of another module.
LibraryInstance* libraryInstanceOf(ModuleInstance& module);

}  // namespace qrx
