// Per-process state of problem reporting.
#pragma once

namespace qrx {

class CallContext;

struct ProbeState {};

// The calling process's problem-reporting state.
ProbeState& probeState(CallContext& call);

}  // namespace qrx
