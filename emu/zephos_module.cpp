#include "emu/zephos_module.h"

#include "emu/machine.h"
#include "frame/exports.h"
#include "frame/processor_context.h"
#include "frame/table_module.h"

namespace qrx::emu {

namespace {

// The services act on the calling program's machine; a caller on no
// machine ends the call as a processor-level routine called natively.
Machine& callersMachine(CallContext& call) {
    auto* machine = dynamic_cast<Machine*>(call.registers.processor);
    if (machine == nullptr) throw NoProcessorFault{};
    return *machine;
}

// ZephosWrite (ordinal 1): handles 1 and 2 are the process's standard
// handles in the kernel's table, like every other.
std::uint16_t ZephosWrite(CallContext& call, std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                          FarPtr outCount) {
    callersMachine(call);
    return call.host.HostWrite(handle, buffer, count, outCount);
}

// ZephosExit (ordinal 2)
void ZephosExit(CallContext& call, std::uint16_t resultCode) { callersMachine(call).endProcess(resultCode); }

// ZephosCommandLine (ordinal 3)
std::uint16_t ZephosCommandLine(CallContext& call, FarPtr outEnvironment, FarPtr outOffset) {
    callersMachine(call);
    return call.host.HostQueryCommandLine(outEnvironment, outOffset);
}

constexpr ExportRow kRows[] = {
    namedRoutine<&ZephosWrite>(zephos_ordinal::kWrite, "ZephosWrite", "wpwp", ResultWidth::Word),
    namedRoutine<&ZephosExit>(zephos_ordinal::kExit, "ZephosExit", "w", ResultWidth::None),
    namedRoutine<&ZephosCommandLine>(zephos_ordinal::kCommandLine, "ZephosCommandLine", "pp", ResultWidth::Word),
};
static_assert(ascendingOrdinals(kRows));

// The module keeps no state of its own; its core only names its segments.
class ZephosCore final : public InstanceCore {
public:
    using InstanceCore::InstanceCore;
};

class ZephosModuleImage final : public ModuleImage {
public:
    std::string_view name() const override { return kZephosModuleName; }
    std::span<const std::uint8_t> initialData() const override { return {}; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        return std::make_unique<TableModule<ZephosCore>>(ExportTable(kRows), site.dataSegment, site.codeSegment);
    }
};

}  // namespace

ModuleImage& zephosModuleImage() {
    // Built on the first call and shared by all later ones, so the returned reference stays valid.
    static ZephosModuleImage image;
    return image;
}

}  // namespace qrx::emu
