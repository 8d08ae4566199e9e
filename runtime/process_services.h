// The process, environment and device services of the runtime: the
// argument vector, environment look-up, ending the process, waiting for
// children, the process id, directories, the tone and port access.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

// Space and tab separate arguments; nothing else does, quotes included.
std::uint16_t IsArgumentBlank(std::uint8_t c);

// The child status word: the termination code's low byte, and above it
// the child's result code's low byte when the child ended normally.
std::uint16_t ChildStatusWord(std::uint16_t termination, std::uint16_t result);

// NlChangeDir (ordinal 10)
std::uint32_t NlChangeDir(CallContext& call, FarPtr path);
// NlWaitChild (ordinal 14)
std::uint32_t NlWaitChild(CallContext& call, FarPtr status, std::uint16_t processId, std::uint16_t action);
// NlExitProcess (ordinal 17)
void NlExitProcess(CallContext& call, std::uint16_t resultCode);
// NlGetEnv (ordinal 19)
FarPtr NlGetEnv(CallContext& call, FarPtr name);
// NlGetProcessId (ordinal 20)
std::uint16_t NlGetProcessId(CallContext& call);
// NlBeep (ordinal 23)
std::uint16_t NlBeep(CallContext& call);
// NlPortIn (ordinal 24)
std::uint16_t NlPortIn(CallContext& call, std::uint16_t port);
// NlMakeDir (ordinal 50)
std::uint32_t NlMakeDir(CallContext& call, FarPtr path);
// NlPortOut (ordinal 53)
std::uint16_t NlPortOut(CallContext& call, std::uint16_t port, std::uint16_t value);
// NlRemoveDir (ordinal 58)
std::uint32_t NlRemoveDir(CallContext& call, FarPtr path);
// NlBuildArgv (ordinal 60): splits the command line into a local copy, then,
// under the process's argument lock, writes ArgumentText and stores each
// slot and NlArgc as one atomic access, so a reader on another thread sees
// an old or a new pointer, never a torn one. A text of more than 261
// characters is cut to 261 (RuntimeState::argumentTextCut notes it).
std::uint16_t NlBuildArgv(CallContext& call);
// NlWaitAnyChild (ordinal 91)
std::uint32_t NlWaitAnyChild(CallContext& call, FarPtr status);

}  // namespace qrx
