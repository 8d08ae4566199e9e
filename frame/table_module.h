// The one way to be a loaded module: an export table and the module's
// per-process instance. Routines run through dispatch(), which decodes
// their arguments by their signatures and turns a fault into the call's
// outcome; data items lie in the instance's data segment; a routine's far
// address is codeSegment:ordinal.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "frame/dispatch.h"
#include "frame/exports.h"
#include "frame/instance_core.h"
#include "frame/module.h"

namespace qrx {

// `Core` is the module's instance state, an InstanceCore made from the
// load's data and code segments.
template <class Core>
class TableModule final : public ModuleInstance {
public:
    template <class... CoreArgs>
    TableModule(ExportTable table, CoreArgs&&... coreArgs)
        : table_(table), core_(std::forward<CoreArgs>(coreArgs)...) {}

    Core& core() { return core_; }
    const ExportTable& table() const { return table_; }

    std::optional<FarPtr> entryAddress(std::uint16_t ordinal) const override {
        const ExportRow* row = table_.find(ordinal);
        if (row == nullptr) return std::nullopt;
        if (row->isData()) return core_.data(row->dataOffset);
        return FarPtr::make(core_.codeSegment(), ordinal);
    }
    std::optional<std::uint16_t> ordinalOf(std::string_view name) const override {
        const ExportRow* row = table_.findByName(name);
        if (row == nullptr) return std::nullopt;
        return row->ordinal;
    }
    std::optional<std::string_view> entryName(std::uint16_t ordinal) const override {
        const ExportRow* row = table_.find(ordinal);
        if (row == nullptr || row->routine.empty()) return std::nullopt;
        return row->routine;
    }
    std::optional<std::string_view> argumentLayout(std::uint16_t ordinal) const override {
        const ExportRow* row = table_.find(ordinal);
        if (row == nullptr || row->isData()) return std::nullopt;
        return row->layout;
    }
    CallOutcome call(Host& thread, std::uint16_t ordinal, const CallerRegisters& registers,
                     FarPtr args) override {
        const ExportRow* row = table_.find(ordinal);
        if (row == nullptr) return {.status = CallOutcome::Status::NoSuchEntry};
        return dispatch(thread, core_, *row, registers, args);
    }
    std::optional<BoundRoutine> bind(std::uint16_t ordinal) override {
        const ExportRow* row = table_.find(ordinal);
        if (row == nullptr || row->isData()) return std::nullopt;
        return BoundRoutine(*this, core_, *row, ordinal, row->layout);
    }

private:
    ExportTable table_;
    Core core_;
};

}  // namespace qrx
