#include "library/library_module.h"

#include "frame/far_access.h"
#include "frame/table_module.h"
#include "library/instance_layout.h"
#include "library/export_table.h"
#include "library/instance.h"
#include "resources/resource.h"

namespace qrx {

namespace {

using LibraryModuleInstance = TableModule<LibraryInstance>;

class LibraryModuleImage final : public ModuleImage {
public:
    std::string_view name() const override { return kLibraryModuleName; }
    std::span<const std::uint8_t> initialData() const override { return instance_data::initialImage(); }

    std::optional<std::span<const std::uint8_t>> resource(std::uint16_t kind, std::uint16_t id) const override {
        return findLibraryResource(static_cast<ResourceKind>(kind), id);
    }

    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        auto module = std::make_unique<LibraryModuleInstance>(libraryExports(), site.dataSegment, site.codeSegment);
        // The load-time entry is NlInitialize, called with the module handle
        // as its one word argument on the loading thread's stack.
        FarPtr args = FarPtr::make(site.stackPointer.selector(),
                                   static_cast<std::uint16_t>(site.stackPointer.offset() - 2));
        CallOutcome entry;
        try {
            writeWord(site.thread.memory(), args, site.handle);
            CallerRegisters registers{.ds = site.dataSegment, .es = site.dataSegment,
                                      .ss = args.selector(), .sp = args.offset()};
            entry = module->call(site.thread, 1, registers, args);
        } catch (const ProtectionFault&) {
            return nullptr;
        }
        if (!entry.returned() || entry.regs.ax == 0) return nullptr;
        return module;
    }
};

}  // namespace

ModuleImage& libraryModuleImage() {
    static LibraryModuleImage image;
    return image;
}

LibraryInstance* libraryInstanceOf(ModuleInstance& module) {
    auto* library = dynamic_cast<LibraryModuleInstance*>(&module);
    return library ? &library->core() : nullptr;
}

}  // namespace qrx
