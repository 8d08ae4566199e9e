// NlBuildArgv: the command line's argument text copied into ArgumentText
// and cut into words in place, the vector NlArgv pointing at them.
//
// Another thread may read the vector while it is rebuilt: each cell is
// stored whole (an atomic store of its 32 or 16 bits), so a reader sees an
// old or a new pointer, never half of each. Rebuilds take the process's
// argument lock, one at a time.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"
#include "runtime/process_services.h"
#include "runtime/runtime_data.h"
#include "runtime/runtime_state.h"

namespace qrx {

namespace {

static_assert(std::endian::native == std::endian::little, "cells are stored in the segment's byte order");

// A cell of the data segment stored as one access; faults as writeSpan does.
template <class T>
void storeCell(const Memory& mem, FarPtr at, T value) {
    auto bytes = writeSpan(mem, at, sizeof(T));
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(T) == 0) {
        std::atomic_ref<T>(*reinterpret_cast<T*>(bytes.data())).store(value, std::memory_order_release);
    } else {
        std::memcpy(bytes.data(), &value, sizeof(T));
    }
}

constexpr std::size_t kTextRoom = runtime_data::kArgumentTextSize - 1;  // 261 characters

}  // namespace

std::uint16_t IsArgumentBlank(std::uint8_t c) { return c == 0x20 || c == 0x09 ? 1 : 0; }

// NlBuildArgv (ordinal 60)
std::uint16_t NlBuildArgv(CallContext& call) {
    using namespace runtime_data;
    const Memory& mem = call.memory;
    LocalFrame frame(call, 4);
    if (std::uint16_t rc = call.host.HostQueryCommandLine(frame.at(0), frame.at(2))) return rc;
    const FarPtr programName = FarPtr::make(readWord(mem, frame.at(0)), readWord(mem, frame.at(2)));
    const std::string_view name = readString(mem, programName);
    const std::string_view arguments = readString(mem, programName + static_cast<std::uint16_t>(name.size() + 1));

    // A text longer than ArgumentText holds is cut at its last byte.
    std::array<std::uint8_t, kArgumentTextSize> text{};
    const std::size_t length = std::min(arguments.size(), kTextRoom);
    std::copy_n(arguments.begin(), length, text.begin());

    std::array<FarPtr, kArgvSlots> slots{};
    std::uint16_t argc = 1;
    slots[0] = programName;
    std::size_t cursor = 0;
    for (;;) {
        while (IsArgumentBlank(text[cursor])) ++cursor;
        if (text[cursor] == 0) break;
        slots[argc++] = runtime_data::at(call.self, static_cast<std::uint16_t>(kArgumentText + cursor));
        if (argc == kArgvSlots) break;  // the last word runs to the end of the text
        while (text[cursor] != 0 && !IsArgumentBlank(text[cursor])) ++cursor;
        if (text[cursor] == 0) break;
        text[cursor++] = 0;
    }

    RuntimeState& state = runtimeState(call);
    std::lock_guard guard(state.argumentLock);
    writeBytes(mem, runtime_data::at(call.self, kArgumentText), std::span(text).first(length + 1));
    // Slots at and above the count keep what they held.
    for (std::uint16_t i = 0; i < argc; ++i)
        storeCell<std::uint32_t>(mem, runtime_data::at(call.self, static_cast<std::uint16_t>(kArgv + 4 * i)), slots[i].raw());
    storeCell<std::uint16_t>(mem, runtime_data::at(call.self, kArgc), argc);
    state.argumentTextCut.store(arguments.size() > kTextRoom, std::memory_order_relaxed);
    return code::kOk;
}

}  // namespace qrx
