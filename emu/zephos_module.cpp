/*
 * Serves the kernel's own module to emulated programs. The table kServices answers lookups by
 * ordinal and name, while call decodes the arguments from the caller's stack and passes them to
 * the Host, or to the Machine to end the process. The image creates an instance for each load,
 * bound to the code selector of its load site.
 */
#include "emu/zephos_module.h"

#include <array>

#include "emu/machine.h"
#include "frame/far_access.h"
#include "frame/host_codes.h"

namespace qrx::emu {

namespace {

// The layout has one letter per argument, lowest address first: w is 2 bytes and p is 4, so "wpwp"
// takes 12.
struct Service {
    std::uint16_t ordinal;
    std::string_view name;
    std::string_view layout;
};
// A new service needs a row here and a case in call; with the row alone it resolves, but calling
// it gives NoSuchEntry.
constexpr std::array<Service, 3> kServices{{
    {zephos_ordinal::kWrite, "ZephosWrite", "wpwp"},
    {zephos_ordinal::kExit, "ZephosExit", "w"},
    {zephos_ordinal::kCommandLine, "ZephosCommandLine", "pp"},
}};

const Service* service(std::uint16_t ordinal) {
    for (const Service& s : kServices)
        if (s.ordinal == ordinal) return &s;
    return nullptr;
}

class ZephosModuleInstance final : public ModuleInstance {
public:
    explicit ZephosModuleInstance(Selector code) : code_(code) {}

    std::optional<FarPtr> entryAddress(std::uint16_t ordinal) const override {
        if (!service(ordinal)) return std::nullopt;
        // The ordinal doubles as the offset, so ordinal 3 lies at code_:0003.
        return FarPtr::make(code_, ordinal);
    }
    std::optional<std::uint16_t> ordinalOf(std::string_view name) const override {
        for (const Service& s : kServices)
            if (s.name == name) return s.ordinal;
        return std::nullopt;
    }
    std::optional<std::string_view> entryName(std::uint16_t ordinal) const override {
        const Service* s = service(ordinal);
        if (!s) return std::nullopt;
        return s->name;
    }
    std::optional<std::string_view> argumentLayout(std::uint16_t ordinal) const override {
        const Service* s = service(ordinal);
        if (!s) return std::nullopt;
        return s->layout;
    }

    CallOutcome call(Host& thread, std::uint16_t ordinal, const CallerRegisters& registers, FarPtr args) override {
        CallOutcome outcome;
        // The cast also gives null for a null processor, so a native caller ends in NoProcessor
        // before any argument is read.
        auto* machine = dynamic_cast<Machine*>(registers.processor);
        if (machine == nullptr) {
            outcome.status = CallOutcome::Status::NoProcessor;
            return outcome;
        }
        const Memory& memory = thread.memory();
        try {
            switch (ordinal) {
                // Reading all 12 bytes at once makes a bad argument area fault before anything is
                // written. The offsets are handle 0, buffer 2, count 6 and count pointer 8.
                case zephos_ordinal::kWrite: {
                    // Handles 1 and 2 are the process's standard handles in
                    // the kernel's table, like every other.
                    auto area = readSpan(memory, args, 12);
                    const auto handle = static_cast<std::uint16_t>(area[0] | (area[1] << 8));
                    const FarPtr buffer = FarPtr::fromRaw(argumentBytes(area.data() + 2, 4));
                    const auto count = static_cast<std::uint16_t>(area[6] | (area[7] << 8));
                    const FarPtr outCount = FarPtr::fromRaw(argumentBytes(area.data() + 8, 4));
                    outcome.regs.ax = thread.HostWrite(handle, buffer, count, outCount);
                    break;
                }
                case zephos_ordinal::kExit:
                    machine->endProcess(readWord(memory, args));
                    break;
                case zephos_ordinal::kCommandLine:
                    outcome.regs.ax = thread.HostQueryCommandLine(readFar(memory, args), readFar(memory, args + 4));
                    break;
                default:
                    outcome.status = CallOutcome::Status::NoSuchEntry;
            }
        } catch (const ProtectionFault& fault) {
            // A fault while reading arguments becomes part of the outcome instead of leaving call
            // as an exception.
            outcome.status = CallOutcome::Status::Faulted;
            outcome.fault = fault;
        }
        return outcome;
    }

private:
    Selector code_;
};

}  // namespace

namespace {

class ZephosModuleImage final : public ModuleImage {
public:
    std::string_view name() const override { return kZephosModuleName; }
    std::span<const std::uint8_t> initialData() const override { return {}; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        return std::make_unique<ZephosModuleInstance>(site.codeSegment);
    }
};

}  // namespace

ModuleImage& zephosModuleImage() {
    // Built on the first call and shared by all later ones, so the returned reference stays valid.
    static ZephosModuleImage image;
    return image;
}

}  // namespace qrx::emu
