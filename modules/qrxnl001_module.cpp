// QRXNL001.so: the library as a shared object the kernel's loader finds
// along its module path.
#include "library/library_module.h"

extern "C" __attribute__((visibility("default"))) qrx::ModuleImage* QrxModuleImage() {
    return &qrx::libraryModuleImage();
}
