#include <cstring>
#include <mutex>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"
#include "messages/message_data.h"
#include "messages/message_state.h"
#include "frame/scope_exit.h"
#include "messages/messages.h"

namespace qrx {

namespace {

// NlGetMessage's frame: the scratch selector, the fallback insertion table
// of two far pointers and the five-digit number text.
constexpr std::uint16_t kScratch = 0;
constexpr std::uint16_t kFallbackTable = 2;
constexpr std::uint16_t kNumberText = kFallbackTable + 8;
constexpr std::uint16_t kFrameSize = kNumberText + 6;

// The text read is copied into a scratch block, from which the host's
// insertion service writes the result back into the caller's buffer.
std::uint16_t insertTexts(CallContext& call, FarPtr insertions, std::uint16_t insertionCount,
                          FarPtr buffer, std::uint16_t bufferLength, FarPtr outLength, FarPtr scratchWord) {
    const Memory& mem = call.memory;
    const std::uint16_t length = readWord(mem, outLength);
    if (std::uint16_t rc = call.host.HostAllocSegment(length, scratchWord, 0)) return rc;
    const FarPtr block = FarPtr::make(readWord(mem, scratchWord), 0);
    ScopeExit freeBlock([&] { call.host.HostFreeSegment(block.selector()); });
    auto text = readSpan(mem, buffer, length);
    auto copy = writeSpan(mem, block, length);
    std::memmove(copy.data(), text.data(), length);
    return call.host.HostInsertMessage(insertions, insertionCount, block, length, buffer, bufferLength,
                                       outLength);
}

}  // namespace

// NlGetMessage (ordinal 182)
std::uint16_t NlGetMessage(CallContext& call, FarPtr insertions, std::uint16_t insertionCount,
                           FarPtr buffer, std::uint16_t bufferLength, std::uint16_t number,
                           FarPtr fileName, FarPtr outLength) {
    const Memory& mem = call.memory;
    LocalFrame frame(call, kFrameSize);

    std::uint16_t result;
    std::uint16_t handle = 0;
    bool ownHandle = false;  // opened for this call alone: the table was full
    ScopeExit closeOwnHandle([&] {
        if (ownHandle) call.host.HostClose(handle);  // its code is ignored
    });
    {
        // One look-up and its reads at a time per process: threads that
        // share a cached handle share its file position.
        std::lock_guard guard(messageState(call).lock);
        const MessageFileLookup found = FindMessageFile(call, fileName);
        result = found.result;
        if (result == code::kOk) {
            handle = found.handle;
            ownHandle = found.cached == 0;
            result = ReadMessageRecord(call, handle, number, buffer, bufferLength, outLength);
        }
    }
    if (result == code::kOk && insertionCount != 0)
        result = insertTexts(call, insertions, insertionCount, buffer, bufferLength, outLength,
                             frame.at(kScratch));
    if (ownHandle) {
        call.host.HostClose(handle);
        ownHandle = false;
    }

    if (result != code::kOk && result != code::kMessageTooLong) {
        const FarPtr table = frame.at(kFallbackTable);
        std::uint16_t count = 0;
        std::uint16_t shown = result;
        if (result == code::kFileNotFound) {
            shown = code::kMessageFileNotFound;
            writeFar(mem, table, fileName);
            count = 1;
        } else if (result == code::kMessageNotFound) {
            const FarPtr digits = frame.at(kNumberText);
            NlFormatFixed(call, number, digits, 10, 5);
            writeByte(mem, digits + 5, 0);
            writeFar(mem, table, digits);
            writeFar(mem, table + 4, fileName);
            count = 2;
        }
        // Whatever the fetch itself returns, the caller learns the code.
        call.host.HostFetchSystemMessage(table, count, buffer, bufferLength, shown,
                                         message_data::at(call.self, message_data::kSystemMessageFile), outLength);
        return shown;
    }

    if (result == code::kOk) {
        // The text ends as a zero-terminated string in place of its last
        // character; outLength keeps counting that character.
        const std::uint16_t length = readWord(mem, outLength);
        if (length > 0) writeByte(mem, buffer + static_cast<std::uint16_t>(length - 1), 0);
    }
    return result;
}

}  // namespace qrx
