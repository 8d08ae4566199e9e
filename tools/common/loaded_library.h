// One process of a kernel with the library loaded into it: the set-up the
// tool's session, the tests, the benches and the fuzz targets share.
#pragma once

#include <cstdint>

#include "library/instance.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::tool {

struct LoadedLibrary {
    zephos::Process* process = nullptr;
    zephos::Thread* thread = nullptr;  // the process's main thread
    std::uint16_t library = 0;         // the library's module handle in the process
    LibraryInstance* instance = nullptr;
};

// Offers the library's image to the kernel, which then loads it into any
// process that asks for it by name. Once per kernel.
void offerLibrary(zephos::Kernel& kernel);

// A new process of `kernel` (which has been offered the library) with the
// library loaded by its main thread, as a program loads it. The host code
// of the load: 0 when loaded, and only then is `out.instance` set. What
// createProcess throws for a ProcessSpec it cannot hold passes through.
std::uint16_t startWithLibrary(zephos::Kernel& kernel, zephos::ProcessSpec spec, LoadedLibrary& out);

}  // namespace qrx::tool
