// Each subsystem reaches its own state through the calling instance; every
// instance that the dispatcher serves is a LibraryInstance.
#include "library/instance.h"

#include "frame/call_context.h"

namespace qrx {

namespace {
LibraryInstance& library(CallContext& call) { return static_cast<LibraryInstance&>(call.self); }
}  // namespace

MessageState& messageState(CallContext& call) { return library(call).messages; }
RuntimeState& runtimeState(CallContext& call) { return library(call).runtime; }
ProbeState& probeState(CallContext& call) { return library(call).probe; }

}  // namespace qrx
