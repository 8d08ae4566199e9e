// Modules that only answer. AnsweringModule stands in for the
// problem-support module QRXPSI16: its entry 1 takes the two far pointers of
// a report and answers with a fixed problem number, reading nothing and
// allocating nothing. Tests, fuzz targets and benchmarks use it where the
// real module's log is not wanted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "frame/module.h"

namespace qrx::test {

// A loaded module with one routine, entry 1 of the given argument layout,
// that answers `answer` in AX whatever it is passed.
class OneAnswerInstance final : public ModuleInstance {
public:
    OneAnswerInstance(Selector code, std::string_view layout, std::uint16_t answer)
        : code_(code), layout_(layout), answer_(answer) {}
    std::optional<FarPtr> entryAddress(std::uint16_t o) const override {
        return o == 1 ? std::optional<FarPtr>(FarPtr::make(code_, 1)) : std::nullopt;
    }
    std::optional<std::uint16_t> ordinalOf(std::string_view) const override { return std::nullopt; }
    std::optional<std::string_view> argumentLayout(std::uint16_t o) const override {
        return o == 1 ? std::optional<std::string_view>(layout_) : std::nullopt;
    }
    CallOutcome call(Host&, std::uint16_t, const CallerRegisters&, FarPtr) override {
        CallOutcome outcome;
        outcome.regs = {answer_, 0};
        return outcome;
    }

private:
    Selector code_;
    std::string_view layout_;
    std::uint16_t answer_;
};

class AnsweringModule final : public ModuleImage {
public:
    explicit AnsweringModule(std::uint16_t answer) : answer_(answer) {}

    std::string_view name() const override { return "QRXPSI16"; }
    std::span<const std::uint8_t> initialData() const override { return data_; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        return std::make_unique<OneAnswerInstance>(site.codeSegment, "pp", answer_);
    }

private:
    std::uint16_t answer_;
    std::uint8_t data_[2] = {};
};

}  // namespace qrx::test
