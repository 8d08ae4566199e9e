// The kernel's extended attribute service over an arbitrary attribute
// list, held in a segment of exactly the input's size: it must answer with
// a code or a protection fault, and set only attributes named in the list,
// never the kernel's own attribute bits.
#include <sys/xattr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace {

using namespace qrx;

void require(bool ok) {
    if (!ok) std::abort();
}

struct World {
    std::filesystem::path dir;
    std::unique_ptr<zephos::Kernel> kernel;
    zephos::Process* process = nullptr;
    std::uint16_t handle = 0;
    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qrxfuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        dir = pattern;
        std::ofstream(dir / "f.bin") << "";
        zephos::KernelConfig config;
        config.drives = {{'C', dir}};
        kernel = std::make_unique<zephos::Kernel>(config);
        process = &kernel->createProcess({});
        FarPtr out = process->newSegment(4);
        require(process->mainThread().HostOpen(process->newString("f.bin"), out, out + 2, 0, 0, 1, 0x42, 0) == 0);
        handle = readWord(process->segments(), out);
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size == 0 || size > 0x10000) return 0;
    zephos::Process& p = *world.process;
    const FarPtr list = p.newSegment(static_cast<std::uint32_t>(size));
    const FarPtr request = p.newSegment(12);
    writeBytes(p.segments(), list, {data, size});
    writeFar(p.segments(), request + 4, list);
    try {
        const std::uint16_t rc = p.mainThread().HostSetExtendedAttributes(world.handle, 2, request, 12);
        require(rc == code::kOk || rc == code::kEaListInconsistent || rc == code::kInvalidEaName ||
                rc == code::kInvalidParameter || rc == code::kAccessDenied || rc == code::kEasNotSupported);
    } catch (const ProtectionFault&) {
    }
    const std::string file = (world.dir / "f.bin").string();
    char bits[2];
    require(::getxattr(file.c_str(), "user.zephos.attributes", bits, sizeof bits) < 0);
    p.segments().free(list.selector());
    p.segments().free(request.selector());
    // Start each input from a file without attributes.
    char names[65536];
    const ssize_t n = ::listxattr(file.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
        ::removexattr(file.c_str(), names + at);
    return 0;
}
