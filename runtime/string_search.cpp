// Lengths and searches in strings. A search that meets its answer before
// the segment's limit does not need the string to end there; one that
// needs the whole string faults when no terminator lies within its segment.
#include <cstring>
#include <string_view>

#include "runtime/string_access.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

FarPtr at(FarPtr s, std::size_t index) { return s + static_cast<std::uint16_t>(index); }

std::string_view view(strings::Bytes b) { return {strings::chars(b), b.size()}; }

}  // namespace

// NlFindChar (ordinal 63)
FarPtr NlFindChar(CallContext& call, FarPtr s, std::uint16_t c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 0) return at(s, strings::wholeString(call.memory, s).size());
    const strings::Bytes rest = strings::readableRest(call.memory, s);
    // The character may lie before the limit even when no terminator does.
    const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - rest.data())
                                   : rest.size();
    if (const void* hit = length ? std::memchr(rest.data(), byte, length) : nullptr)
        return at(s, static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - rest.data()));
    if (nul == nullptr) strings::faultPast(call.memory, s, rest);
    return {};
}

// NlStringLength (ordinal 70)
std::uint16_t NlStringLength(CallContext& call, FarPtr s) {
    return static_cast<std::uint16_t>(strings::wholeString(call.memory, s).size());
}

// NlFindLastChar (ordinal 78)
FarPtr NlFindLastChar(CallContext& call, FarPtr s, std::uint16_t c) {
    const strings::Bytes text = strings::wholeString(call.memory, s);
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 0) return at(s, text.size());
    const std::size_t hit = view(text).rfind(static_cast<char>(byte));
    return hit == std::string_view::npos ? FarPtr{} : at(s, hit);
}

// NlFindSubstring (ordinal 82)
FarPtr NlFindSubstring(CallContext& call, FarPtr haystack, FarPtr needle) {
    const std::string_view h = view(strings::wholeString(call.memory, haystack));
    const std::string_view n = view(strings::wholeString(call.memory, needle));
    if (n.empty()) return haystack;
    const std::size_t hit = h.find(n);
    return hit == std::string_view::npos ? FarPtr{} : at(haystack, hit);
}

}  // namespace qrx
