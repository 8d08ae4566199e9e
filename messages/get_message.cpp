#include <cstring>
#include <exception>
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

// Kept scratch segments grow in steps of this many bytes.
constexpr std::uint32_t kScratchStep = 256;

// A kept scratch block, held while this object lives, or a segment of the
// call's own, freed when this object ends. A fault unwinding through the
// call frees the kept block too, so that it leaves no segment behind.
class Scratch {
public:
    Scratch(CallContext& call, FarPtr selectorWord) : call_(call), selectorWord_(selectorWord) {}
    ~Scratch() {
        if (kept_ == nullptr) {
            if (own_ != 0) call_.host.HostFreeSegment(own_);
            return;
        }
        if (std::uncaught_exceptions() > exceptions_ && kept_->selector != 0) {
            call_.host.HostFreeSegment(kept_->selector);
            kept_->selector = 0;
            kept_->size = 0;
        }
        kept_->busy.store(false, std::memory_order_release);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A segment of exactly `length` bytes for this call alone: 0 and the
    // block, or the allocation's code.
    std::uint16_t allocate(std::uint16_t length, FarPtr& block) {
        if (std::uint16_t rc = call_.host.HostAllocSegment(length, selectorWord_, 0)) return rc;
        own_ = readWord(call_.memory, selectorWord_);
        block = FarPtr::make(own_, 0);
        return code::kOk;
    }
    // A kept block of at least `size` bytes, or false (and none held) when
    // every kept block is taken or cannot grow.
    bool keep(std::uint32_t size, FarPtr& block) {
        if (!takeKept()) return false;
        if (grow(size) != code::kOk) {
            kept_->busy.store(false, std::memory_order_release);
            kept_ = nullptr;
            return false;
        }
        block = FarPtr::make(kept_->selector, 0);
        return true;
    }

private:
    bool takeKept() {
        for (ScratchBlock& candidate : messageState(call_).scratch) {
            if (candidate.busy.load(std::memory_order_relaxed) ||
                candidate.busy.exchange(true, std::memory_order_acquire))
                continue;
            kept_ = &candidate;
            return true;
        }
        return false;
    }
    std::uint16_t grow(std::uint32_t length) {
        if (kept_->selector != 0 && kept_->size >= length) return code::kOk;
        if (kept_->selector != 0) call_.host.HostFreeSegment(kept_->selector);
        kept_->selector = 0;
        kept_->size = 0;
        const std::uint32_t size = (length + kScratchStep - 1) / kScratchStep * kScratchStep;
        // A size of 0 asks for the whole 65536 bytes.
        if (std::uint16_t rc = call_.host.HostAllocSegment(static_cast<std::uint16_t>(size), selectorWord_, 0))
            return rc;
        kept_->selector = readWord(call_.memory, selectorWord_);
        kept_->size = size;
        return code::kOk;
    }

    CallContext& call_;
    FarPtr selectorWord_;
    ScratchBlock* kept_ = nullptr;
    Selector own_ = 0;
    int exceptions_ = std::uncaught_exceptions();
};

// When the reader could not put the insertions in place as it read, the
// text read into the caller's buffer is copied into a kept scratch block,
// or when none is free a segment of the call's own, from which the host's
// insertion service writes the result back.
std::uint16_t insertTexts(CallContext& call, FarPtr insertions, std::uint16_t insertionCount,
                          FarPtr buffer, std::uint16_t bufferLength, FarPtr outLength, FarPtr scratchWord) {
    const Memory& mem = call.memory;
    const std::uint16_t length = readWord(mem, outLength);
    Scratch scratch(call, scratchWord);
    FarPtr block;
    if (!scratch.keep(length, block))
        if (std::uint16_t rc = scratch.allocate(length, block)) return rc;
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
    bool inserted = false;  // by the reader, as it read
    // The length the reader wrote to outLength, until the insertion
    // service rewrites it.
    std::uint16_t delivered = 0;
    bool rewritten = false;
    {
        // One look-up and its reads at a time per process: threads that
        // share a cached handle share its file position.
        MessageState& state = messageState(call);
        std::lock_guard guard(state.lock);
        const MessageFileLookup found = FindMessageFile(call, state, fileName);
        result = found.result;
        if (result == code::kOk) {
            handle = found.handle;
            ownHandle = found.cached == 0;
            result = ReadMessageRecord(call, handle, number, buffer, bufferLength, outLength, insertions,
                                       insertionCount, &inserted, &delivered);
        }
    }
    if (result == code::kOk && insertionCount != 0 && !inserted) {
        result = insertTexts(call, insertions, insertionCount, buffer, bufferLength, outLength, frame.at(kScratch));
        rewritten = true;
    }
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
        const std::uint16_t length = rewritten ? readWord(mem, outLength) : delivered;
        if (length > 0) writeByte(mem, buffer + static_cast<std::uint16_t>(length - 1), 0);
    }
    return result;
}

}  // namespace qrx
