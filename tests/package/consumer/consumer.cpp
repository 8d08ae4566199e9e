// A native caller of the installed library: the library linked in, and the
// loadable module found along the module path, each asked for a message of
// the kernel's own message file through NlGetMessage (ordinal 182) and for
// a number in hexadecimal through ordinal 176. Exits 0 when both answer.
#include <cstdio>
#include <string>

#include "frame/far_access.h"
#include "library/library_module.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace {

bool ask(qrx::zephos::Kernel& kernel, const char* how) {
    using namespace qrx;
    zephos::Process& p = kernel.createProcess();
    zephos::Thread& thread = p.mainThread();
    std::uint16_t library = 0;
    if (p.loadModule(kLibraryModuleName, thread, library) != 0) {
        std::fprintf(stderr, "%s: the library did not load\n", how);
        return false;
    }
    const FarPtr hex = p.newSegment(4);
    CallOutcome r = thread.call(library, 176, {0xBEEF, hex, 16, 4});
    auto digits = readSpan(p.segments(), hex, 4);
    const std::string number(digits.begin(), digits.end());

    // Message 2 of a file that is nowhere: the library falls back to the
    // kernel's text for 318, naming the file.
    const FarPtr buffer = p.newSegment(256), outLength = p.newSegment(2), name = p.newString("NONE.MSG");
    CallOutcome m = thread.call(library, 182, {FarPtr{}, 0, buffer, 256, 2, name, outLength});
    const std::string text(readString(p.segments(), buffer));
    std::printf("%s: %s | %u %s\n", how, number.c_str(), m.returned() ? m.regs.ax : 0xFFFFu, text.c_str());
    return r.returned() && number == "BEEF" && m.returned() && m.regs.ax == 318 &&
           text.find("NONE.MSG") != std::string::npos;
}

}  // namespace

int main() {
    qrx::zephos::Kernel linked;
    linked.modules().add(qrx::libraryModuleImage());
    qrx::zephos::KernelConfig config;
    config.modulePath = {QRX_MODULE_DIR};
    qrx::zephos::Kernel loaded(config);
    const bool a = ask(linked, "linked");
    const bool b = ask(loaded, "module");
    return a && b ? 0 : 1;
}
