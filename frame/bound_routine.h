// A module's routine bound once for a native caller that calls it again and
// again: what a call by ordinal looks up each time (the module, the row, its
// argument layout, the instance that serves it) resolved at the binding, and
// the argument area packed in place so that a call writes only the values
// that change.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/dispatch.h"
#include "frame/exports.h"
#include "frame/far_access.h"
#include "frame/far_ptr.h"

namespace qrx {

class ModuleInstance;
class InstanceCore;

// Valid for as long as its module instance lives: a loaded module stays
// loaded for the life of its process, so a binding held by whoever owns the
// process (and drops it with the process) never outlives what it names.
class BoundRoutine {
public:
    // The most arguments a bound routine may have, as a native call allows.
    static constexpr std::size_t kMaxArguments = 64;

    // A routine reached through its module's call() (a module with no
    // export rows of its own).
    BoundRoutine(ModuleInstance& module, std::uint16_t ordinal, std::string_view layout)
        : module_(&module), ordinal_(ordinal), layout_(layout), argumentBytes_(bytesOf(layout)) {}
    // A routine dispatched straight to its row and instance.
    BoundRoutine(ModuleInstance& module, InstanceCore& core, const ExportRow& row, std::uint16_t ordinal,
                 std::string_view layout)
        : module_(&module), core_(&core), row_(&row), ordinal_(ordinal), layout_(layout),
          argumentBytes_(bytesOf(layout)) {}

    ModuleInstance& module() const { return *module_; }
    std::uint16_t ordinal() const { return ordinal_; }
    // The argument kinds ("w", "l", "p"), first argument first.
    std::string_view layout() const { return layout_; }
    // The bytes of the argument area: 2 for a word, 4 for the rest.
    std::uint32_t argumentBytes() const { return argumentBytes_; }
    bool fitsNativeCall() const { return layout_.size() <= kMaxArguments; }
    // What the routine leaves in AX and DX, as its row says; a routine
    // reached through its module's call() may leave either, as Long.
    ResultWidth resultWidth() const { return row_ != nullptr ? row_->result : ResultWidth::Long; }

    // Runs the routine as ModuleInstance::call would (module.h).
    CallOutcome call(Host& thread, const CallerRegisters& registers, FarPtr args) const;

private:
    static std::uint32_t bytesOf(std::string_view layout) {
        std::uint32_t total = 0;
        for (char kind : layout) total += kind == 'w' ? 2 : 4;
        return total;
    }

    ModuleInstance* module_;
    InstanceCore* core_ = nullptr;  // with row_, when the module dispatches by row
    const ExportRow* row_ = nullptr;
    std::uint16_t ordinal_;
    std::string_view layout_;
    std::uint32_t argumentBytes_;
};

// A bound routine's argument area as a native caller pushes it: words of 2
// bytes, longs and far pointers of 4, first argument lowest. The offsets
// come from the layout once; a caller sets the values that change.
class PackedArguments {
public:
    explicit PackedArguments(const BoundRoutine& routine) : size_(routine.argumentBytes()) {
        std::uint16_t at = 0;
        std::size_t i = 0;
        for (char kind : routine.layout()) {
            if (i == offsets_.size()) break;
            kinds_[i] = kind;
            offsets_[i++] = at;
            at = static_cast<std::uint16_t>(at + (kind == 'w' ? 2 : 4));
        }
        count_ = i;
    }

    // Argument `index` (from 0) at its width; a word keeps the low 16 bits.
    // An index past the layout sets nothing.
    void set(std::size_t index, std::uint32_t value) {
        if (index >= count_) return;
        std::uint8_t* at = bytes_.data() + offsets_[index];
        if (kinds_[index] == 'w') storeWord(at, static_cast<std::uint16_t>(value));
        else storeLong(at, value);
    }
    void set(std::size_t index, FarPtr value) { set(index, value.raw()); }

    // For a caller that sets the same arguments on every call: where one
    // lies, found once, and its value set there without a look-up. A slot
    // of an index past the layout sets nothing.
    struct Slot {
        std::uint16_t offset = 0;
        std::uint8_t width = 0;  // 2, 4, or 0 for none
    };
    Slot slot(std::size_t index) const {
        if (index >= count_) return {};
        return {offsets_[index], static_cast<std::uint8_t>(kinds_[index] == 'w' ? 2 : 4)};
    }
    void set(Slot slot, std::uint32_t value) {
        if (slot.width == 2) storeWord(bytes_.data() + slot.offset, static_cast<std::uint16_t>(value));
        else if (slot.width == 4) storeLong(bytes_.data() + slot.offset, value);
    }
    void set(Slot slot, FarPtr value) { set(slot, value.raw()); }

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint32_t size() const { return size_; }

private:
    std::array<std::uint8_t, 4 * BoundRoutine::kMaxArguments> bytes_{};
    std::array<std::uint16_t, BoundRoutine::kMaxArguments> offsets_{};
    std::array<char, BoundRoutine::kMaxArguments> kinds_{};
    std::size_t count_ = 0;
    std::uint32_t size_;
};

}  // namespace qrx
