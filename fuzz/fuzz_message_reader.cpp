// The record reader over arbitrary message files. Input: message number
// (2 bytes, low first), buffer length (2 bytes, low first), then the file.
// The file is served from memory by a host double over a real thread, so
// the reader meets the kernel's own memory checks and no disk. The buffer
// lies inside a segment of its own whose every other byte is a canary, so
// a stray write either changes one or passes the segment's limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits>
#include <span>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "messages/messages.h"
#include "tests/support/host_decorator.h"
#include "msgfile/msgfile.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

namespace qrx {
namespace {

constexpr std::uint16_t kHandle = 7;
constexpr std::uint8_t kCanary = 0xA5;
constexpr std::uint32_t kMaxCanary = 64;
constexpr std::uint16_t kUnwritten = 0xBEEF;

// One open file held in memory, with the kernel's seek and read rules.
class MemoryFileHost final : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;

    std::span<const std::uint8_t> file;
    std::uint64_t position = 0;

    std::uint16_t HostOpen(FarPtr, FarPtr outHandle, FarPtr outAction, std::uint32_t, std::uint16_t,
                           std::uint16_t, std::uint16_t, std::uint32_t) override {
        writeWord(memory(), outHandle, kHandle);
        writeWord(memory(), outAction, open_action::kExisted);
        position = 0;
        return code::kOk;
    }
    std::uint16_t HostRead(std::uint16_t handle, FarPtr buffer, std::uint16_t count, FarPtr outCount) override {
        if (handle != kHandle) return code::kInvalidHandle;
        const Memory& mem = memory();
        // As the kernel does: the whole buffer must be writable, however
        // few bytes the file still holds.
        auto into = count == 0 ? std::span<std::uint8_t>{} : writeSpan(mem, buffer, count);
        writeSpan(mem, outCount, 2);
        std::size_t n = 0;
        if (position < file.size()) n = std::min<std::uint64_t>(count, file.size() - position);
        if (n) std::memcpy(into.data(), file.data() + position, n);
        position += n;
        writeWord(mem, outCount, static_cast<std::uint16_t>(n));
        return code::kOk;
    }
    std::uint16_t HostMoveFilePointer(std::uint16_t handle, std::int32_t distance, std::uint16_t method,
                                      FarPtr outPosition) override {
        if (handle != kHandle) return code::kInvalidHandle;
        writeSpan(memory(), outPosition, 4);
        if (method > 2) return code::kInvalidFunction;
        const std::int64_t base = method == 0 ? 0 : method == 1 ? static_cast<std::int64_t>(position)
                                                               : static_cast<std::int64_t>(file.size());
        const std::int64_t target = base + distance;
        if (target < 0) return code::kNegativeSeek;
        if (target > std::numeric_limits<std::uint32_t>::max()) return code::kInvalidParameter;
        position = static_cast<std::uint64_t>(target);
        writeLong(memory(), outPosition, static_cast<std::uint32_t>(target));
        return code::kOk;
    }
    std::uint16_t HostReadAt(std::uint16_t handle, std::int32_t offset, FarPtr buffer, std::uint16_t count,
                             FarPtr outCount) override {
        if (handle != kHandle) return code::kInvalidHandle;
        if (offset < 0) return code::kNegativeSeek;
        position = static_cast<std::uint64_t>(offset);
        return HostRead(handle, buffer, count, outCount);
    }
    std::uint16_t HostClose(std::uint16_t handle) override {
        return handle == kHandle ? code::kOk : code::kInvalidHandle;
    }
};

bool readerCode(std::uint16_t rc) {
    switch (rc) {
        case code::kOk:
        case code::kMessageNotFound:
        case code::kBufferOverflow:
        // What the double itself can answer.
        case code::kInvalidHandle:
        case code::kInvalidFunction:
        case code::kNegativeSeek:
        case code::kInvalidParameter: return true;
        default: return false;
    }
}

struct World {
    zephos::Kernel kernel;
    zephos::Process* process = nullptr;
    zephos::Thread* thread = nullptr;
    LibraryInstance* library = nullptr;
    FarPtr outLength, fileName, insertions;

    World() {
        tool::offerLibrary(kernel);
        tool::LoadedLibrary loaded;
        if (tool::startWithLibrary(kernel, {}, loaded) != 0) __builtin_trap();
        process = loaded.process;
        thread = loaded.thread;
        library = loaded.instance;
        outLength = process->newSegment(2);
        // A full path, so that the library opens it directly through the double.
        fileName = process->newString("C:\\FUZZ.MSG");
        insertions = process->newSegment(4);
        writeFar(process->segments(), insertions, process->newString("<inserted>"));
    }

    const Memory& memory() const { return process->segments(); }
};

World& world() {
    static World w;
    return w;
}

// The buffer with up to 64 canary bytes on either side, as much as one
// segment holds; filled with the canary, the buffer's own bytes included.
class Arena {
public:
    Arena(World& w, std::uint16_t bufferLength) : w_(w), length_(bufferLength) {
        lead_ = std::min<std::uint32_t>(kMaxCanary, kMaxSegmentSize - length_);
        size_ = lead_ + length_ + std::min<std::uint32_t>(kMaxCanary, kMaxSegmentSize - lead_ - length_);
        segment_ = w.process->newSegment(size_);
        bytes_ = writeSpan(w.memory(), segment_, size_).data();
        std::memset(bytes_, kCanary, size_);
    }
    ~Arena() { w_.process->segments().free(segment_.selector()); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    FarPtr buffer() const { return segment_ + static_cast<std::uint16_t>(lead_); }
    const std::uint8_t* bufferBytes() const { return bytes_ + lead_; }

    void checkCanaries() const {
        for (std::uint32_t i = 0; i < lead_; ++i)
            if (bytes_[i] != kCanary) __builtin_trap();
        for (std::uint32_t i = lead_ + length_; i < size_; ++i)
            if (bytes_[i] != kCanary) __builtin_trap();
    }

private:
    World& w_;
    std::uint32_t length_, lead_, size_;
    FarPtr segment_;
    std::uint8_t* bytes_;
};

void readRecord(World& w, MemoryFileHost& host, std::uint16_t number, std::uint16_t bufferLength) {
    Arena arena(w, bufferLength);
    writeWord(w.memory(), w.outLength, kUnwritten);
    host.position = 0;

    std::uint16_t rc;
    try {
        CallContext call(host, *w.library, w.thread->stackPointer());
        rc = ReadMessageRecord(call, kHandle, number, arena.buffer(), bufferLength, w.outLength);
    } catch (const ProtectionFault&) {
        // The buffer, frame and out word are all valid: any fault is the reader's.
        __builtin_trap();
    }
    if (!readerCode(rc)) __builtin_trap();
    arena.checkCanaries();

    const std::uint8_t* out = arena.bufferBytes();
    const std::uint16_t length = readWord(w.memory(), w.outLength);
    if (bufferLength < kMinimumMessageBuffer) {
        // Refused before anything is touched.
        if (rc != code::kBufferOverflow) __builtin_trap();
        for (std::uint16_t i = 0; i < bufferLength; ++i)
            if (out[i] != kCanary) __builtin_trap();
    } else {
        // The last byte is never written; nor, once the buffer has room past
        // the prefix, the one before it.
        for (std::uint32_t i = std::max<std::uint32_t>(10, bufferLength - 2u); i < bufferLength; ++i)
            if (out[i] != kCanary) __builtin_trap();
    }
    if (rc != code::kOk) {
        if (length != kUnwritten) __builtin_trap();
        return;
    }
    if (length < 9 || length > bufferLength - 2) __builtin_trap();
    // The identifier prefix: component, four digits, type, colon, space.
    if (host.file.size() < kMessageFileHeaderSize || std::memcmp(out, host.file.data() + 8, 3) != 0) __builtin_trap();
    for (int i = 3; i < 7; ++i)
        if (out[i] < '0' || out[i] > '9') __builtin_trap();
    if (out[7] == '?' || out[8] != ':' || out[9] != ' ') __builtin_trap();
}

// The whole message service on the same file, which adds the insertion
// service, the zero terminator and the system-message fallback.
void getMessage(World& w, MemoryFileHost& host, std::uint16_t number, std::uint16_t bufferLength) {
    Arena arena(w, bufferLength);
    writeWord(w.memory(), w.outLength, kUnwritten);
    const std::uint16_t insertionCount = number & 1;
    std::uint16_t rc;
    try {
        CallContext call(host, *w.library, w.thread->stackPointer());
        rc = NlGetMessage(call, w.insertions, insertionCount, arena.buffer(), bufferLength, number, w.fileName,
                          w.outLength);
    } catch (const ProtectionFault&) {
        __builtin_trap();
    }
    arena.checkCanaries();
    if (rc == code::kOk || rc == code::kMessageTooLong) {
        const std::uint16_t length = readWord(w.memory(), w.outLength);
        if (length > bufferLength) __builtin_trap();
    }
}

// Every number of a file that the dumper accepts: NlGetMessage delivers
// exactly the record the dumper reads, behind its prefix and with its last
// byte made zero, or 317 where the dumper sees an absent record.
void compareWithDumper(World& w, MemoryFileHost& host) {
    msgfile::Error error;
    const auto catalog = msgfile::read(host.file, error);
    if (!catalog) return;
    std::size_t longest = 0;
    for (const auto& r : catalog->records) longest = std::max(longest, r.size());
    const auto bufferLength = static_cast<std::uint16_t>(std::min<std::size_t>(longest + 11, 0xFFFF));
    Arena arena(w, bufferLength);
    for (std::size_t i = 0; i < catalog->records.size(); ++i) {
        const auto number = static_cast<std::uint16_t>(catalog->first + i);
        const std::string& record = catalog->records[i];
        writeWord(w.memory(), w.outLength, kUnwritten);
        std::uint16_t rc;
        try {
            CallContext call(host, *w.library, w.thread->stackPointer());
            rc = NlGetMessage(call, w.insertions, 0, arena.buffer(), bufferLength, number, w.fileName, w.outLength);
        } catch (const ProtectionFault&) {
            __builtin_trap();
        }
        arena.checkCanaries();
        const bool absent = record[0] == '?' || record == "H\r\n";
        if (absent) {
            if (rc != code::kMessageNotFound) __builtin_trap();
            continue;
        }
        if (rc != code::kOk) __builtin_trap();
        const std::uint16_t length = readWord(w.memory(), w.outLength);
        if (length != record.size() + 9) __builtin_trap();
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04u", number % 10000u);
        std::string want = catalog->component + digits + record[0] + ": " + record.substr(1);
        want.back() = '\0';
        if (std::memcmp(arena.bufferBytes(), want.data(), want.size()) != 0) __builtin_trap();
    }
}

}  // namespace
}  // namespace qrx

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qrx;
    if (size < 4) return 0;
    const auto number = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const auto bufferLength = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    World& w = world();
    MemoryFileHost host(*w.thread);
    host.file = {data + 4, size - 4};
    readRecord(w, host, number, bufferLength);
    getMessage(w, host, number, bufferLength);
    compareWithDumper(w, host);
    return 0;
}
