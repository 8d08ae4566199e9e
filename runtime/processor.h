// The processor-level routines: they work on the calling processor's real
// registers (CallerRegisters::processor), so only an emulated caller can
// use them; called natively they end the call with NoProcessorFault
// (CallOutcome::Status::NoProcessor) instead of pretending.
//
// The context record of NlSaveContext and NlJumpToContext, seven words:
//   0 IP and 2 CS   the return address of the NlSaveContext call
//   4 SP            the caller's SP once that call has returned (its
//                   arguments still on the stack, as after any far call)
//   6 BP, 8 SI, 10 DI, 12 DS
// SS and ES are not saved: the jump keeps the current ones, so a context
// is resumed on the stack it was saved on.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

inline constexpr std::uint16_t kContextRecordSize = 14;

// NlJumpToContext (ordinal 40): resumes the context, so that its
// NlSaveContext call returns `value`, 0 turned into 1.
std::uint16_t NlJumpToContext(CallContext& call, FarPtr context, std::uint16_t value);
// NlSaveSegments (ordinal 59): CS, DS, ES and SS of the caller into four words.
void NlSaveSegments(CallContext& call, FarPtr record);
// NlSaveContext (ordinal 61): saves the caller's context and returns 0.
std::uint16_t NlSaveContext(CallContext& call, FarPtr context);

}  // namespace qrx
