#include "runtime/process_services.h"

#include "frame/far_access.h"
#include "frame/frame.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"

namespace qrx {

namespace {

constexpr std::uint16_t kEndAllThreads = 1;
constexpr std::uint16_t kWaitUntilEnded = 0;
constexpr std::uint16_t kBeepHz = 100;
constexpr std::uint16_t kBeepMs = 100;

}  // namespace

std::uint16_t ChildStatusWord(std::uint16_t termination, std::uint16_t result) {
    const std::uint16_t low = termination & 0xFF;
    return low != 0 ? low : static_cast<std::uint16_t>((result & 0xFF) << 8);
}

// NlChangeDir (ordinal 10)
std::uint32_t NlChangeDir(CallContext& call, FarPtr path) {
    if (call.host.HostChangeDir(path, 0) != code::kOk) return NlFailureReturn(call);
    return 0;
}

// NlWaitChild (ordinal 14)
std::uint32_t NlWaitChild(CallContext& call, FarPtr status, std::uint16_t processId, std::uint16_t action) {
    const Memory& mem = call.memory;
    // A bad status pointer faults before the wait, so no ended child is
    // collected and then lost.
    if (status.selector() != 0) writeSpan(mem, status, 2);
    LocalFrame frame(call, 6);  // termination code, result code, child id
    if (call.host.HostWaitChild(action, kWaitUntilEnded, frame.at(0), frame.at(4), processId) != code::kOk)
        return NlFailureReturn(call);
    const std::uint16_t termination = readWord(mem, frame.at(0));
    const std::uint16_t word = ChildStatusWord(termination, readWord(mem, frame.at(2)));
    if (status.selector() != 0) writeWord(mem, status, word);
    if ((termination & 0xFF) != 0) return NlFailureReturn(call);
    return readWord(mem, frame.at(4));
}

// NlExitProcess (ordinal 17)
void NlExitProcess(CallContext& call, std::uint16_t resultCode) {
    // Nothing of the library's is cleaned up first; the host does not return.
    call.host.HostTerminate(kEndAllThreads, resultCode);
}

// NlGetEnv (ordinal 19)
FarPtr NlGetEnv(CallContext& call, FarPtr name) {
    LocalFrame frame(call, 4);
    if (std::uint16_t rc = call.host.HostLookupEnv(name, frame.at())) {
        RecordHostError(call, rc);
        return FarPtr{};
    }
    return readFar(call.memory, frame.at());
}

// NlGetProcessId (ordinal 20)
std::uint16_t NlGetProcessId(CallContext& call) {
    LocalFrame frame(call, 6);  // process, thread and parent ids
    writeWord(call.memory, frame.at(), 0);
    call.host.HostGetProcessId(frame.at());  // its code is not looked at
    return readWord(call.memory, frame.at());
}

// NlBeep (ordinal 23)
std::uint16_t NlBeep(CallContext& call) {
    call.host.HostTone(kBeepHz, kBeepMs);  // its code is ignored
    return 1;
}

// NlMakeDir (ordinal 50)
std::uint32_t NlMakeDir(CallContext& call, FarPtr path) {
    if (call.host.HostMakeDir(path, 0) != code::kOk) return NlFailureReturn(call);
    return 0;
}

// NlRemoveDir (ordinal 58)
std::uint32_t NlRemoveDir(CallContext& call, FarPtr path) {
    if (call.host.HostRemoveDir(path, 0) != code::kOk) return NlFailureReturn(call);
    return 0;
}

// NlWaitAnyChild (ordinal 91)
std::uint32_t NlWaitAnyChild(CallContext& call, FarPtr status) { return NlWaitChild(call, status, 0, 0); }

}  // namespace qrx
