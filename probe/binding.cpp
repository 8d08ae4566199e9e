#include "probe/binding.h"

#include "frame/far_access.h"
#include "frame/instance_core.h"
#include "probe/probe_data.h"
#include "probe/probe_state.h"

namespace qrx {

FarPtr BindProblemSupport(CallContext& call) {
    ProbeState& state = probeState(call);
    std::lock_guard guard(state.lock);
    // Another thread of the process may have bound it while this one waited.
    if (std::uint32_t entry = state.entry.load(); entry != 0) return FarPtr::fromRaw(entry);

    // The kernel's out values and the failing-name buffer, which is not used.
    constexpr std::uint16_t kHandle = kFailingNameSize, kEntry = kFailingNameSize + 2;
    LocalFrame frame(call, kFailingNameSize + 6);
    if (state.module == 0) {
        writeWord(call.memory, frame.at(kHandle), 0);
        if (call.host.HostLoadLibrary(frame.at(), kFailingNameSize,
                                      probe_data::at(call.self, probe_data::kModuleName),
                                      frame.at(kHandle)) != 0)
            return {};
        state.module = readWord(call.memory, frame.at(kHandle));
    }
    writeFar(call.memory, frame.at(kEntry), {});
    if (call.host.HostResolveEntry(state.module, FarPtr::make(0, kProblemSupportOrdinal),
                                   frame.at(kEntry)) != 0)
        return {};
    FarPtr entry = readFar(call.memory, frame.at(kEntry));
    state.entry.store(entry.raw());
    return entry;
}

}  // namespace qrx
