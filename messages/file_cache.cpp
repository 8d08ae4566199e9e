#include <cstring>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"
#include "frame/same_bytes.h"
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
