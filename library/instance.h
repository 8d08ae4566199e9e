// The library's instance for one process: the frame's core and the state
// each subsystem owns, which it hands to the core's slots. One exists per
// process that loaded the library and every thread of the process shares it.
#pragma once

#include "frame/instance_core.h"
#include "library/instance_layout.h"
#include "messages/message_state.h"
#include "probe/probe_state.h"
#include "runtime/runtime_state.h"

namespace qrx {

class LibraryInstance final : public InstanceCore {
public:
    LibraryInstance(Selector dataSegment, Selector codeSegment) : InstanceCore(dataSegment, codeSegment) {
        setSlots({.messages = {&messages, instance_data::kMessagesBase},
                  .runtime = {&runtime, instance_data::kRuntimeBase},
                  .probe = {&probe, instance_data::kProbeBase}});
    }

    MessageState messages;
    RuntimeState runtime;
    ProbeState probe;
};

}  // namespace qrx
