// A stand-in for the problem-support module QRXPSI16: its entry ordinal 1
// takes a copy of everything the request holds (all of ProbeRequest, the
// table's six addresses, the probe data address and the originator text)
// and returns a result the test chooses.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "frame/module.h"
#include "request/request_layout.h"

namespace qrx::test {

struct CapturedRequest {
    FarPtr table;      // the address the entry received
    FarPtr probeData;  // its second argument
    std::vector<std::uint8_t> bytes;  // the 1168 bytes ending with the table
    std::array<FarPtr, 6> slots{};
    std::string originator;  // the text at slot 4
    std::string requestTag;  // the text at slot 5

    std::uint8_t byte(std::uint16_t at) const { return bytes.at(at); }
    std::uint16_t word(std::uint16_t at) const { return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8)); }
    FarPtr far(std::uint16_t at) const {
        return FarPtr::fromRaw(word(at) | (std::uint32_t{word(static_cast<std::uint16_t>(at + 2))} << 16));
    }
    // The far address of an offset inside the request.
    FarPtr address(std::uint16_t at) const {
        return FarPtr::make(table.selector(), static_cast<std::uint16_t>(table.offset() - probe_request::kRecordTable + at));
    }
};

class CapturingProblemModule final : public ModuleImage {
public:
    std::int32_t result = 7;
    std::atomic<int> loads{0};
    std::atomic<int> calls{0};

    std::string_view name() const override { return "QRXPSI16"; }
    std::span<const std::uint8_t> initialData() const override { return data_; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        ++loads;
        // A load-time entry uses the loading thread's stack below the
        // pointer it is given, as a real one would for its frame.
        FarPtr below = FarPtr::make(site.stackPointer.selector(),
                                    static_cast<std::uint16_t>(site.stackPointer.offset() - 32));
        writeBytes(site.thread.memory(), below, std::vector<std::uint8_t>(32, 0xEE));
        return std::make_unique<Instance>(*this, site.codeSegment);
    }

    CapturedRequest last() {
        std::lock_guard guard(mutex_);
        return last_;
    }

private:
    class Instance final : public ModuleInstance {
    public:
        Instance(CapturingProblemModule& owner, Selector code) : owner_(owner), code_(code) {}
        std::optional<FarPtr> entryAddress(std::uint16_t ordinal) const override {
            if (ordinal != 1) return std::nullopt;
            return FarPtr::make(code_, 1);
        }
        std::optional<std::uint16_t> ordinalOf(std::string_view) const override { return std::nullopt; }
        std::optional<std::string_view> argumentLayout(std::uint16_t ordinal) const override {
            return ordinal == 1 ? std::optional<std::string_view>("pp") : std::nullopt;
        }
        CallOutcome call(Host& thread, std::uint16_t ordinal, const CallerRegisters&, FarPtr args) override {
            CallOutcome outcome;
            if (ordinal != 1) {
                outcome.status = CallOutcome::Status::NoSuchEntry;
                return outcome;
            }
            const Memory& m = thread.memory();
            try {
                CapturedRequest c;
                c.table = readFar(m, args);
                c.probeData = readFar(m, args + 4);
                auto span = readSpan(m, c.address(0), probe_request::kSize);
                c.bytes.assign(span.begin(), span.end());
                for (std::uint16_t i = 0; i < 6; ++i) c.slots[i] = readFar(m, c.table + static_cast<std::uint16_t>(4 * i));
                c.originator = std::string(readString(m, c.slots[4]));
                c.requestTag = std::string(readString(m, c.slots[5]));
                std::lock_guard guard(owner_.mutex_);
                owner_.last_ = std::move(c);
            } catch (const ProtectionFault& fault) {
                outcome.status = CallOutcome::Status::Faulted;
                outcome.fault = fault;
                return outcome;
            }
            ++owner_.calls;
            auto raw = static_cast<std::uint32_t>(owner_.result);
            outcome.regs = {static_cast<std::uint16_t>(raw), static_cast<std::uint16_t>(raw >> 16)};
            return outcome;
        }

    private:
        CapturingProblemModule& owner_;
        Selector code_;
    };

    std::array<std::uint8_t, 2> data_{};
    std::mutex mutex_;
    CapturedRequest last_;
};

}  // namespace qrx::test
