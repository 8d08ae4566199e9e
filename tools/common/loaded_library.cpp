/*
 * Creates a process, loads the library through its main thread and finds the instance by the
 * module handle; out's process and thread are set even when the load gives an error code.
 */
#include "tools/common/loaded_library.h"

#include "library/library_module.h"
#include "zephos/module_registry.h"

namespace qrx::tool {

void offerLibrary(zephos::Kernel& kernel) { kernel.modules().add(libraryModuleImage()); }

std::uint16_t startWithLibrary(zephos::Kernel& kernel, zephos::ProcessSpec spec, LoadedLibrary& out) {
    out.process = &kernel.createProcess(std::move(spec));
    out.thread = &out.process->mainThread();
    const std::uint16_t rc = out.process->loadModule(kLibraryModuleName, *out.thread, out.library);
    out.instance = rc == 0 ? libraryInstanceOf(*out.process->module(out.library)) : nullptr;
    return rc;
}

}  // namespace qrx::tool
