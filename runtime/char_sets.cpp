// The set routines: the set string becomes a 256-bit set, one bit per byte
// value, and the walk over s tests one bit per character.
#include <array>

#include "runtime/string_access.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

// CharacterSetBits: bit (b mod 8) of byte b div 8 stands for byte value b.
class CharacterSetBits {
public:
    explicit CharacterSetBits(strings::Bytes members) {
        for (std::uint8_t b : members) bits_[b >> 3] |= static_cast<std::uint8_t>(1u << (b & 7));
    }
    void add(std::uint8_t b) { bits_[b >> 3] |= static_cast<std::uint8_t>(1u << (b & 7)); }
    bool has(std::uint8_t b) const { return (bits_[b >> 3] >> (b & 7)) & 1u; }

private:
    std::array<std::uint8_t, 32> bits_{};
};

// The index of the first character of s whose membership in `stops` is
// `stopWhen`; the terminator must stop the walk by the same test. Faults
// when the walk reaches the segment's limit first.
std::size_t walk(const Memory& m, FarPtr s, const CharacterSetBits& stops, bool stopWhen) {
    const strings::Bytes rest = strings::readableRest(m, s);
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (stops.has(rest[i]) == stopWhen) return i;
    strings::faultPast(m, s, rest);
}

}  // namespace

// NlSpanExcluding (ordinal 67)
std::uint16_t NlSpanExcluding(CallContext& call, FarPtr s, FarPtr set) {
    CharacterSetBits stops(strings::wholeString(call.memory, set));
    stops.add(0);
    return static_cast<std::uint16_t>(walk(call.memory, s, stops, true));
}

// NlFindAnyChar (ordinal 77)
FarPtr NlFindAnyChar(CallContext& call, FarPtr s, FarPtr set) {
    CharacterSetBits stops(strings::wholeString(call.memory, set));
    stops.add(0);
    const std::size_t i = walk(call.memory, s, stops, true);
    return readByte(call.memory, s + static_cast<std::uint16_t>(i)) == 0 ? FarPtr{}
                                                                          : s + static_cast<std::uint16_t>(i);
}

// NlSpanIncluding (ordinal 81)
std::uint16_t NlSpanIncluding(CallContext& call, FarPtr s, FarPtr set) {
    // The terminator is never a member, so it ends the run.
    const CharacterSetBits members(strings::wholeString(call.memory, set));
    return static_cast<std::uint16_t>(walk(call.memory, s, members, false));
}

}  // namespace qrx
