// NlProbeV over arbitrary formats and argument areas. Input: the format up
// to its first zero byte, then the bytes of the argument area. The
// problem-support module is a stub that only answers. Every readable
// segment of the process is compared before and after the call: nothing
// may change except the stack below the caller's stack pointer (the
// routine's frame, where the request lives) and the eight characters of
// DefaultOriginator.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/far_access.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "probe/probe_data.h"
#include "tests/support/answering_module.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

namespace qrx {
namespace {

constexpr std::uint16_t kNlProbeV = 178;
constexpr std::uint16_t kMaxIndex = 64;

struct World {
    World() : kernel(std::make_unique<zephos::Kernel>()) {
        tool::offerLibrary(*kernel);
        kernel->modules().add(stub);
        tool::LoadedLibrary loaded;
        if (tool::startWithLibrary(*kernel, {}, loaded) != 0) std::abort();
        process = loaded.process;
        thread = loaded.thread;
        library = loaded.library;
        instance = loaded.instance;
        format = process->newSegment(0x10000);
        area = process->newSegment(0x10000);
    }
    test::AnsweringModule stub{5};
    std::unique_ptr<zephos::Kernel> kernel;
    zephos::Process* process = nullptr;
    zephos::Thread* thread = nullptr;
    std::uint16_t library = 0;
    LibraryInstance* instance = nullptr;
    FarPtr format, area;
};

struct Snapshot {
    std::vector<std::pair<Selector, std::vector<std::uint8_t>>> segments;
};

Snapshot take(const Memory& m) {
    Snapshot s;
    for (std::uint16_t i = 1; i < kMaxIndex; ++i) {
        Selector sel = selectorForIndex(i);
        SegmentView v = m.segment(sel);
        if (!v.present || !v.readable) continue;
        s.segments.emplace_back(sel, std::vector<std::uint8_t>(v.base, v.base + v.size));
    }
    return s;
}

}  // namespace
}  // namespace qrx

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qrx;
    static World world;
    const Memory& m = world.process->segments();
    if (size > 0xFFFF) return 0;
    const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t formatLength = nul ? static_cast<std::size_t>(nul - data) : size;
    // The format is terminated; the area holds the rest and zeros after it.
    auto f = writeSpan(m, world.format, 0x10000);
    std::memset(f.data(), 0, f.size());
    std::memcpy(f.data(), data, formatLength);
    auto a = writeSpan(m, world.area, 0x10000);
    std::memset(a.data(), 0, a.size());
    const std::size_t rest = nul ? size - formatLength - 1 : 0;
    // The area starts so that it ends with the input: a walk past it runs
    // into the segment's end and faults.
    const auto areaStart = static_cast<std::uint16_t>(0x10000 - std::max<std::size_t>(rest, 1));
    if (rest) std::memcpy(a.data() + areaStart, nul + 1, rest);

    const FarPtr sp = world.thread->stackPointer();
    Snapshot before = take(m);
    CallOutcome r = world.thread->call(world.library, kNlProbeV, {world.format, world.area + areaStart});
    Snapshot after = take(m);

    if (r.returned()) {
        auto result = static_cast<std::int32_t>(r.regs.dxax());
        if (result != 0 && result != 5 && result != -1) std::abort();
    }
    const FarPtr originator = probe_data::at(*world.instance, probe_data::kDefaultOriginator);
    // Segments made during the call (the stub module's, on the first
    // report that binds it) are new; every one that existed must remain.
    std::size_t k2 = 0;
    for (std::size_t k = 0; k < before.segments.size(); ++k) {
        const auto& [sel, was] = before.segments[k];
        while (k2 < after.segments.size() && after.segments[k2].first != sel) ++k2;
        if (k2 == after.segments.size()) std::abort();
        const auto& now = after.segments[k2].second;
        for (std::size_t i = 0; i < was.size(); ++i) {
            if (was[i] == now[i]) continue;
            if (sel == sp.selector() && i < sp.offset()) continue;  // the routine's frame
            if (sel == originator.selector() && i >= originator.offset() &&
                i < originator.offset() + probe_data::kOriginatorLength)
                continue;
            std::fprintf(stderr, "byte %04X:%04zX changed from %02X to %02X\n", sel, i, was[i], now[i]);
            std::abort();
        }
    }
    return 0;
}
