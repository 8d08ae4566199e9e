// Strings changed in place. Each is measured first and checked writable
// over its whole length before the first byte changes.
#include <algorithm>
#include <cstring>

#include "frame/frame.h"
#include "frame/instance_core.h"
#include "runtime/runtime_data.h"
#include "runtime/string_access.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

std::span<std::uint8_t> writableString(const Memory& m, FarPtr s) {
    return writeSpan(m, s, static_cast<std::uint32_t>(strings::wholeString(m, s).size()));
}

}  // namespace

// NlLowercaseString (ordinal 71)
FarPtr NlLowercaseString(CallContext& call, FarPtr s) {
    for (std::uint8_t& c : writableString(call.memory, s))
        c = static_cast<std::uint8_t>(static_cast<unsigned>(c - 'A') < 26u ? c + 0x20 : c);
    return s;
}

// NlFillStringN (ordinal 76)
FarPtr NlFillStringN(CallContext& call, FarPtr s, std::uint16_t c, std::uint16_t n) {
    if (n == 0) return s;
    const std::size_t length = strings::stringPrefix(call.memory, s, n).size();
    auto to = writeSpan(call.memory, s, static_cast<std::uint32_t>(length));
    if (length != 0) std::memset(to.data(), static_cast<std::uint8_t>(c), length);
    return s;
}

// NlReverseString (ordinal 79)
FarPtr NlReverseString(CallContext& call, FarPtr s) {
    auto text = writableString(call.memory, s);
    std::reverse(text.begin(), text.end());
    return s;
}

// NlFillString (ordinal 80)
FarPtr NlFillString(CallContext& call, FarPtr s, std::uint16_t c) {
    auto text = writableString(call.memory, s);
    if (!text.empty()) std::memset(text.data(), static_cast<std::uint8_t>(c), text.size());
    return s;
}

// NlUppercaseString (ordinal 84)
FarPtr NlUppercaseString(CallContext& call, FarPtr s) {
    // Checked here as well, so that a string the host may not change
    // faults before the host is asked.
    const auto length = static_cast<std::uint16_t>(writableString(call.memory, s).size());
    const FarPtr country = runtime_data::at(call.self, runtime_data::kOwnCountry);
    if (std::uint16_t code = call.host.HostUppercase(length, country, s)) RecordHostError(call, code);
    return s;
}

}  // namespace qrx
