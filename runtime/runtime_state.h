// Per-process state of the runtime routines.
#pragma once

namespace qrx {

class CallContext;

struct RuntimeState {};

// The calling process's runtime state.
RuntimeState& runtimeState(CallContext& call);

}  // namespace qrx
