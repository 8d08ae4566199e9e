// Process services and devices: ids, children, termination, the tone and
// the port instructions.
#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/child_table.h"
#include "zephos/ports.h"
#include "zephos/process.h"
#include "zephos/termination.h"
#include "zephos/thread.h"

namespace qrx::zephos {

namespace {

constexpr std::uint16_t kWaitForChild = 0;  // the action: the child alone
constexpr std::uint16_t kWaitForTree = 1;   // the child and its descendants
constexpr std::uint16_t kWait = 0;
constexpr std::uint16_t kNoWait = 1;
constexpr std::uint16_t kEndThread = 0;
constexpr std::uint16_t kEndProcess = 1;
// Both limits are themselves accepted: 37 and 32767 sound, 36 and 32768 are refused.
constexpr std::uint16_t kLowestFrequency = 37;
constexpr std::uint16_t kHighestFrequency = 32767;

}  // namespace

std::uint16_t Thread::HostGetProcessId(FarPtr outIds) {
    endIfProcessEnding();
    // All six bytes are checked in one span, so a bad pointer faults with none of the ids stored.
    auto out = writeSpan(memory(), outIds, 6);
    const std::uint16_t ids[3] = {process_.id(), id_, process_.parentId()};
    for (int i = 0; i < 3; ++i) {
        // Each id is stored low byte first, so 0x0102 becomes 02 then 01; process, thread and
        // parent ids start at offsets 0, 2 and 4.
        out[2 * i] = static_cast<std::uint8_t>(ids[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(ids[i] >> 8);
    }
    return code::kOk;
}

std::uint16_t Thread::HostWaitChild(std::uint16_t action, std::uint16_t option, FarPtr outCodes,
                                    FarPtr outProcessId, std::uint16_t processId) {
    endIfProcessEnding();
    const Memory& mem = memory();
    // Both out pointers are checked ahead of the wait, so a bad one faults at once, not after the
    // caller has blocked, and even when action or option is invalid.
    writeSpan(mem, outCodes, 4);
    writeSpan(mem, outProcessId, 2);
    if (action != kWaitForChild && action != kWaitForTree) return code::kInvalidParameter;
    if (option != kWait && option != kNoWait) return code::kInvalidParameter;
    std::uint16_t endedId = 0;
    ChildEnd end;
    // Only this thread waits; an end of its process wakes it to end too.
    const std::uint16_t rc = process_.children().wait(
        processId, option == kNoWait, [this] { return process_.ending(); }, code::kInvalidFunction,
        endedId, end);
    // The wait may have come back because this process is ending; the thread must then leave here,
    // before the result is taken for an answer about a child.
    endIfProcessEnding();
    if (rc != code::kOk) return rc;
    writeWord(mem, outCodes, end.termination);
    // The caller's four bytes are two words: how the child ended at offset 0, its result code at
    // offset 2.
    writeWord(mem, outCodes + 2, end.result);
    writeWord(mem, outProcessId, endedId);
    return code::kOk;
}

// Returns only for an unknown action; otherwise it leaves by throwing ProcessEnd, which the
// thread's boundary catches. When thread 1 ends just itself, endedAtBoundary still ends the whole
// process with this result code.
std::uint16_t Thread::HostTerminate(std::uint16_t action, std::uint16_t resultCode) {
    endIfProcessEnding();
    if (action != kEndThread && action != kEndProcess) return code::kInvalidParameter;
    // The process is marked as ending before this thread unwinds.
    if (action == kEndProcess) process_.end(resultCode);
    throw ProcessEnd{resultCode, action == kEndProcess};
}

std::uint16_t Thread::HostTone(std::uint16_t frequency, std::uint16_t milliseconds) {
    endIfProcessEnding();
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) return code::kInvalidFrequency;
    // The tone lasts its length on the kernel's clock, as the caller waits.
    process_.kernel().speaker().sound({frequency, milliseconds});
    process_.kernel().clock().sleep(milliseconds);
    return code::kOk;
}

std::uint8_t Thread::PortInByte(std::uint16_t port) {
    endIfProcessEnding();
    // The check precedes any access to the port. The fault's address carries the port as offset
    // under a null selector, so port 0x61 is reported as 0:0x61, length 1.
    if (!process_.ioPrivilege()) raiseFault(ProtectionFault::Kind::Privilege, FarPtr::make(0, port), 1);
    return process_.kernel().ports().in(port);
}

void Thread::PortOutByte(std::uint16_t port, std::uint8_t value) {
    endIfProcessEnding();
    if (!process_.ioPrivilege()) raiseFault(ProtectionFault::Kind::Privilege, FarPtr::make(0, port), 1);
    process_.kernel().ports().out(port, value);
}

}  // namespace qrx::zephos
