// What a loadable module offers the kernel's loader: its name, the initial
// image of its per-process data, and, once loaded into a process, its
// entries by ordinal. The library is such a module; so are the product's
// other modules that it loads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "frame/bound_routine.h"
#include "frame/dispatch.h"
#include "frame/far_ptr.h"
#include "frame/host.h"

namespace qrx {

// The loader's part of a load: the loading thread, the handle given to the
// module, the segments made for it in the process, and the loading thread's
// stack pointer for the load-time entry's arguments.
struct ModuleLoadSite {
    Host& thread;
    std::uint16_t handle;
    Selector dataSegment;  // a copy of initialData()
    Selector codeSegment;  // execute-only; a routine's address is codeSegment:ordinal
    FarPtr stackPointer;
};

class ModuleInstance {
public:
    virtual ~ModuleInstance() = default;
    // The far address of an entry: code for a routine, data for a data item.
    virtual std::optional<FarPtr> entryAddress(std::uint16_t ordinal) const = 0;
    // The ordinal of the entry exported under a name.
    virtual std::optional<std::uint16_t> ordinalOf(std::string_view name) const = 0;
    // The name of the entry an ordinal exports, for reports (a trap in a
    // routine names it); none when the module does not say.
    virtual std::optional<std::string_view> entryName(std::uint16_t ordinal) const {
        (void)ordinal;
        return std::nullopt;
    }
    // The argument layout of a routine ("w", "l", "p" per argument), which
    // lets a native caller push its arguments.
    virtual std::optional<std::string_view> argumentLayout(std::uint16_t ordinal) const = 0;
    // Runs a routine on the calling thread with the caller's registers;
    // args is the lowest address of its argument area.
    virtual CallOutcome call(Host& thread, std::uint16_t ordinal, const CallerRegisters& registers,
                             FarPtr args) = 0;
    // A routine bound for repeated native calls, or none for no such
    // routine (a data item, an unknown ordinal). A module with rows of its
    // own binds them so that a call skips the look-ups.
    virtual std::optional<BoundRoutine> bind(std::uint16_t ordinal) {
        const auto layout = argumentLayout(ordinal);
        if (!layout) return std::nullopt;
        return BoundRoutine(*this, ordinal, *layout);
    }
};

inline CallOutcome BoundRoutine::call(Host& thread, const CallerRegisters& registers, FarPtr args) const {
    if (row_ != nullptr) return dispatch(thread, *core_, *row_, registers, args);
    return module_->call(thread, ordinal_, registers, args);
}

class ModuleImage {
public:
    virtual ~ModuleImage() = default;
    virtual std::string_view name() const = 0;
    virtual std::span<const std::uint8_t> initialData() const = 0;
    // The stored form of one of the module's resources (kinds as in
    // resources/resource.h), or none.
    virtual std::optional<std::span<const std::uint8_t>> resource(std::uint16_t kind, std::uint16_t id) const {
        (void)kind;
        (void)id;
        return std::nullopt;
    }
    // Creates the process's instance and runs the load-time entry; null when
    // the entry refuses the load.
    virtual std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) = 0;
};

// A shared object that holds a module exports this C function.
inline constexpr const char* kModuleImageSymbol = "QrxModuleImage";
using ModuleImageFunction = ModuleImage* (*)();

}  // namespace qrx
