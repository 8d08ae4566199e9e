// The binding to the problem-support module QRXPSI16: loaded by name on
// the first report that is sent, its entry ordinal 1 resolved, both kept
// for the rest of the process and the module never freed.
#pragma once

#include "frame/call_context.h"
#include "frame/far_ptr.h"

namespace qrx {

inline constexpr std::uint16_t kProblemSupportOrdinal = 1;
inline constexpr std::uint16_t kFailingNameSize = 80;

// ProblemSupportEntry, or null when the module cannot be loaded or its
// entry cannot be resolved; a later call tries again. Serialised per
// process. NlLastHostError is left alone.
FarPtr BindProblemSupport(CallContext& call);

}  // namespace qrx
