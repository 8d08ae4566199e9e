#include <cstring>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"
#include "messages/message_state.h"
#include "messages/messages.h"

namespace qrx {

namespace {

// Equal after folding A to Z to lower case; every other byte exactly.
bool sameNameNoCase(std::string_view a, const MessageFileEntry& entry) {
    if (a.size() != entry.length) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(entry.name[i]))) return false;
    }
    return true;
}

// The first `n` bytes at `a` and `b` are equal; `n` of them readable at
// `a`, at least 16 at `b`. Names of up to 16 bytes, the common case, are
// compared by overlapping loads that stay within those `n` bytes at `a`,
// sparing the call and the size dispatch of a library compare.
bool sameBytes(const std::uint8_t* a, const char* b, std::size_t n) {
    auto differ = [&](auto word, std::size_t at) {
        decltype(word) x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x != y;
    };
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) return !differ(std::uint64_t{}, 0) && !differ(std::uint64_t{}, n - 8);
    if (n >= 4) return !differ(std::uint32_t{}, 0) && !differ(std::uint32_t{}, n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != static_cast<std::uint8_t>(b[i])) return false;
    return true;
}

// The look-up by the name's spelling in any case, and the open of a name
// not yet in the table: out of line, so that the look-up of a name spelled
// as before stays small.
[[gnu::noinline]] MessageFileLookup FindOrOpenMessageFile(CallContext& call, MessageFileCache& cache, FarPtr name);

}  // namespace

MessageFileLookup FindMessageFile(CallContext& call, FarPtr name) {
    return FindMessageFile(call, messageState(call), name);
}

MessageFileLookup FindMessageFile(CallContext& call, MessageState& state, FarPtr name) {
    MessageFileCache& cache = state.cache;

    // A name spelled exactly as an entry, its zero included, is found in
    // the readable rest of its segment without measuring it first.
    const std::span<const std::uint8_t> rest = readableRest(call.memory, name);
    static_assert(kMessageFileNameField >= 16, "an entry's name is compared 16 bytes at a time");
    for (std::int16_t i = 0; i < cache.count; ++i) {
        const MessageFileEntry& entry = cache.entries[static_cast<std::size_t>(i)];
        if (entry.length < rest.size() && sameBytes(rest.data(), entry.name.data(), entry.length + 1u))
            return {entry.result, entry.handle, 1};
    }
    return FindOrOpenMessageFile(call, cache, name);
}

namespace {

MessageFileLookup FindOrOpenMessageFile(CallContext& call, MessageFileCache& cache, FarPtr name) {
    const Memory& mem = call.memory;
    const std::string_view wanted = readString(mem, name);
    for (std::int16_t i = 0; i < cache.count; ++i) {
        const MessageFileEntry& entry = cache.entries[static_cast<std::size_t>(i)];
        if (sameNameNoCase(wanted, entry)) return {entry.result, entry.handle, 1};
    }

    LocalFrame handleWord(call, 2);  // where HostOpen reports the handle
    const std::uint16_t result = LocateAndOpenMessageFile(call, name, wanted, handleWord.at());
    const std::uint16_t handle = result == code::kOk ? readWord(mem, handleWord.at()) : 0;

    // A name too long for the entry's field is never remembered, so that it
    // cannot be cut and then taken for another name; it is handled as when
    // the table is full.
    if (cache.count < static_cast<std::int16_t>(kMessageFileCacheSize) && wanted.size() < kMessageFileNameField) {
        MessageFileEntry& entry = cache.entries[static_cast<std::size_t>(cache.count)];
        std::memcpy(entry.name.data(), wanted.data(), wanted.size());
        entry.name[wanted.size()] = '\0';
        entry.length = static_cast<std::uint16_t>(wanted.size());
        entry.handle = handle;
        entry.result = result;
        ++cache.count;
        return {result, handle, 1};
    }
    return {result, handle, 0};
}

}  // namespace

}  // namespace qrx
