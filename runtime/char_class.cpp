#include "runtime/char_class.h"

#include <array>

#include "frame/far_access.h"
#include "frame/instance_core.h"
#include "runtime/runtime_data.h"
#include "runtime/runtime_state.h"

namespace qrx {

namespace {

using namespace char_class;

constexpr std::uint16_t classBits(std::int16_t c, std::uint8_t mask) {
    return static_cast<std::uint16_t>(charClassOf(c) & mask);
}

constexpr std::uint16_t kRangesLength = 10;

// Asks the kernel for the lead-byte ranges into a frame of the caller's
// stack and publishes them. A refusal publishes no ranges.
void fetchDbcsRanges(CallContext& call, RuntimeState& state) {
    LocalFrame frame(call, kRangesLength);
    std::array<std::uint8_t, kRangesLength> ranges{};
    writeBytes(call.memory, frame.at(), ranges);
    const std::uint16_t rc =
        call.host.HostQueryDbcsRanges(kRangesLength, runtime_data::at(call.self, runtime_data::kOwnCountry), frame.at());
    if (rc == 0) readBytes(call.memory, frame.at(), ranges);
    static_assert(ranges.size() == std::tuple_size_v<decltype(state.dbcsRanges)>);
    for (std::size_t i = 0; i < ranges.size(); ++i)
        state.dbcsRanges[i].store(ranges[i], std::memory_order_relaxed);
    state.dbcsRangesFetched.store(true, std::memory_order_release);
}

}  // namespace

// NlIsAlnum (ordinal 25)
std::uint16_t NlIsAlnum(CallContext&, std::int16_t c) { return classBits(c, kUpper | kLower | kDigit); }

// NlIsAlpha (ordinal 26)
std::uint16_t NlIsAlpha(CallContext&, std::int16_t c) { return classBits(c, kUpper | kLower); }

// NlIsControl (ordinal 27)
std::uint16_t NlIsControl(CallContext&, std::int16_t c) { return classBits(c, kControl); }

// NlIsLeadByte (ordinal 28)
std::uint16_t NlIsLeadByte(CallContext& call, std::uint16_t c) {
    RuntimeState& state = runtimeState(call);
    if (!state.dbcsRangesFetched.load(std::memory_order_acquire)) fetchDbcsRanges(call, state);
    const auto byte = static_cast<std::uint8_t>(c);
    // At most five pairs: a list that fills all ten bytes ends with them.
    for (std::size_t i = 0; i < kRangesLength; i += 2) {
        const std::uint8_t first = state.dbcsRanges[i].load(std::memory_order_relaxed);
        const std::uint8_t last = state.dbcsRanges[i + 1].load(std::memory_order_relaxed);
        if (first == 0 && last == 0) break;
        if (byte >= first && byte <= last) return 1;
    }
    return 0;
}

// NlIsDigit (ordinal 29)
std::uint16_t NlIsDigit(CallContext&, std::int16_t c) { return classBits(c, kDigit); }

// NlIsGraph (ordinal 30)
std::uint16_t NlIsGraph(CallContext&, std::int16_t c) { return classBits(c, kPunct | kUpper | kLower | kDigit); }

// NlIsLower (ordinal 31)
std::uint16_t NlIsLower(CallContext&, std::int16_t c) { return classBits(c, kLower); }

// NlIsPrint (ordinal 32)
std::uint16_t NlIsPrint(CallContext&, std::int16_t c) {
    return classBits(c, kBlank | kPunct | kUpper | kLower | kDigit);
}

// NlIsPunct (ordinal 33)
std::uint16_t NlIsPunct(CallContext&, std::int16_t c) { return classBits(c, kPunct); }

// NlIsSpace (ordinal 34)
std::uint16_t NlIsSpace(CallContext&, std::int16_t c) { return classBits(c, kSpace); }

// NlIsUpper (ordinal 35)
std::uint16_t NlIsUpper(CallContext&, std::int16_t c) { return classBits(c, kUpper); }

// NlIsHexDigit (ordinal 36)
std::uint16_t NlIsHexDigit(CallContext&, std::int16_t c) { return classBits(c, kHexDigit); }

// NlToLower (ordinal 87)
std::uint16_t NlToLower(CallContext&, std::int16_t c) {
    return static_cast<std::uint16_t>((charClassOf(c) & kUpper) ? c + 0x20 : c);
}

// NlToUpper (ordinal 88)
std::uint16_t NlToUpper(CallContext&, std::int16_t c) {
    return static_cast<std::uint16_t>((charClassOf(c) & kLower) ? c - 0x20 : c);
}

}  // namespace qrx
