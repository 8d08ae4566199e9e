#include "runtime/processor.h"

#include "frame/far_access.h"
#include "frame/processor_context.h"

namespace qrx {

namespace {

// The far return address that the routine returns over.
constexpr std::uint16_t kFarReturnSize = 4;

ProcessorContext& processorOf(CallContext& call) {
    if (call.registers.processor == nullptr) throw NoProcessorFault{};
    return *call.registers.processor;
}

}  // namespace

// NlJumpToContext (ordinal 40)
std::uint16_t NlJumpToContext(CallContext& call, FarPtr context, std::uint16_t value) {
    ProcessorContext& processor = processorOf(call);
    auto record = readSpan(call.memory, context, kContextRecordSize);
    auto word = [&](int i) { return static_cast<std::uint16_t>(record[2 * i] | (record[2 * i + 1] << 8)); };
    CallerRegisters target = fullRegisters(call.registers);
    target.ip = word(0);
    target.cs = word(1);
    target.sp = word(2);
    target.bp = word(3);
    target.si = word(4);
    target.di = word(5);
    target.ds = word(6);
    target.ax = value == 0 ? 1 : value;
    target.dx = 0;
    processor.resumeAt(target);
    return target.ax;
}

// NlSaveSegments (ordinal 59)
void NlSaveSegments(CallContext& call, FarPtr record) {
    processorOf(call);
    const CallerRegisters r = fullRegisters(call.registers);
    const std::uint16_t words[] = {r.cs, r.ds, r.es, r.ss};
    auto out = writeSpan(call.memory, record, sizeof words);
    for (std::size_t i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
}

// NlSaveContext (ordinal 61)
std::uint16_t NlSaveContext(CallContext& call, FarPtr context) {
    processorOf(call);
    const CallerRegisters r = fullRegisters(call.registers);
    const std::uint16_t words[] = {r.ip, r.cs, static_cast<std::uint16_t>(r.sp + kFarReturnSize), r.bp, r.si, r.di, r.ds};
    auto out = writeSpan(call.memory, context, kContextRecordSize);
    for (std::size_t i = 0; i < 7; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return 0;
}

}  // namespace qrx
