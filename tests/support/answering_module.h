// A stand-in problem-support module QRXPSI16: its entry 1 takes the two
// far pointers of a report and only answers with a fixed problem number,
// reading nothing and allocating nothing. Tests, fuzz targets and
// benchmarks use it where the real module's log is not wanted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "frame/module.h"

namespace qrx::test {

class AnsweringModule final : public ModuleImage {
public:
    explicit AnsweringModule(std::uint16_t answer) : answer_(answer) {}

    std::string_view name() const override { return "QRXPSI16"; }
    std::span<const std::uint8_t> initialData() const override { return data_; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        return std::make_unique<Instance>(site.codeSegment, answer_);
    }

private:
    class Instance final : public ModuleInstance {
    public:
        Instance(Selector code, std::uint16_t answer) : code_(code), answer_(answer) {}
        std::optional<FarPtr> entryAddress(std::uint16_t o) const override {
            return o == 1 ? std::optional<FarPtr>(FarPtr::make(code_, 1)) : std::nullopt;
        }
        std::optional<std::uint16_t> ordinalOf(std::string_view) const override { return std::nullopt; }
        std::optional<std::string_view> argumentLayout(std::uint16_t o) const override {
            return o == 1 ? std::optional<std::string_view>("pp") : std::nullopt;
        }
        CallOutcome call(Host&, std::uint16_t, const CallerRegisters&, FarPtr) override {
            CallOutcome outcome;
            outcome.regs = {answer_, 0};
            return outcome;
        }

    private:
        Selector code_;
        std::uint16_t answer_;
    };

    std::uint16_t answer_;
    std::uint8_t data_[2] = {};
};

}  // namespace qrx::test
