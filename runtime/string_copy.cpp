// String copies and appends. The source is measured first and the whole
// destination checked before the first byte is written, so a fault leaves
// the destination as it was. Overlapping strings copy the source as it was.
#include <cstring>

#include "runtime/string_access.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

// Writes `text` and a terminator at `at`, after checking all of it.
void storeString(const Memory& m, FarPtr at, strings::Bytes text) {
    auto to = writeSpan(m, at, static_cast<std::uint32_t>(text.size()) + 1);
    std::memmove(to.data(), text.data(), text.size());
    to[text.size()] = 0;
}

// Where the string at dest ends.
FarPtr endOf(const Memory& m, FarPtr s) {
    return s + static_cast<std::uint16_t>(strings::wholeString(m, s).size());
}

}  // namespace

// NlAppendString (ordinal 62)
FarPtr NlAppendString(CallContext& call, FarPtr dest, FarPtr src) {
    const FarPtr end = endOf(call.memory, dest);
    storeString(call.memory, end, strings::wholeString(call.memory, src));
    return dest;
}

// NlCopyString (ordinal 66)
FarPtr NlCopyString(CallContext& call, FarPtr dest, FarPtr src) {
    storeString(call.memory, dest, strings::wholeString(call.memory, src));
    return dest;
}

// NlAppendStringN (ordinal 72)
FarPtr NlAppendStringN(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n) {
    if (n == 0) return dest;
    const FarPtr end = endOf(call.memory, dest);
    storeString(call.memory, end, strings::stringPrefix(call.memory, src, n));
    return dest;
}

// NlCopyStringN (ordinal 74)
FarPtr NlCopyStringN(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n) {
    if (n == 0) return dest;
    const strings::Bytes text = strings::stringPrefix(call.memory, src, n);
    auto to = writeSpan(call.memory, dest, n);
    std::memmove(to.data(), text.data(), text.size());
    std::memset(to.data() + text.size(), 0, n - text.size());
    return dest;
}

}  // namespace qrx
