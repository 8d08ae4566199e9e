// The message file finder: where the library looks for a file a caller
// names, and how it opens it. A name with a drive or a directory is opened
// as given; a bare name is looked for in the current directory, then along
// DPATH, then in the root of the boot drive.
#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"
#include "messages/message_data.h"
#include "messages/message_state.h"
#include "messages/messages.h"

namespace qrx {

namespace {

constexpr std::uint16_t kOpenFlags = open_flag::kOpenIfExists;
constexpr std::uint16_t kOpenMode = open_mode::kReadOnly | open_mode::kDenyNone | open_mode::kNoInherit;
constexpr std::uint16_t kPathBuffer = 260;

}  // namespace

// NlResolveBootDrive (ordinal 181)
FarPtr NlResolveBootDrive(CallContext& call, FarPtr path) {
    if (readByte(call.memory, path) != '?') return path;
    std::atomic<std::uint8_t>& letter = messageState(call).bootDriveLetter;
    std::uint8_t drive = letter.load(std::memory_order_relaxed);
    if (drive == 0) {
        LocalFrame selectors(call, 4);
        call.host.HostQueryGlobalInfo(selectors.at(0), selectors.at(2));  // its code is not tested
        Selector global = readWord(call.memory, selectors.at(0));
        drive = static_cast<std::uint8_t>(readByte(call.memory, FarPtr::make(global, kGlobalInfoBootDrive)) + 64);
        letter.store(drive, std::memory_order_relaxed);
    }
    writeByte(call.memory, path, drive);
    return path;
}

std::uint16_t OpenMessageFile(CallContext& call, FarPtr path, FarPtr outHandle) {
    LocalFrame action(call, 2);
    return call.host.HostOpen(path, outHandle, action.at(), 0, 0, kOpenFlags, kOpenMode, 0);
}

std::uint16_t LocateAndOpenMessageFile(CallContext& call, FarPtr name, std::string_view wanted, FarPtr outHandle) {
    const bool hasDirectory = (wanted.size() > 1 && wanted[1] == ':') ||
                              wanted.find_first_of("\\/") != std::string_view::npos;
    if (hasDirectory) return OpenMessageFile(call, name, outHandle);
    LocalFrame path(call, kPathBuffer);
    const FarPtr dpath = message_data::at(call.self, message_data::kPathVariableName);
    std::uint16_t result = call.host.HostFindFileOnPath(
        search_control::kCurrentDirFirst | search_control::kPathIsVariable, dpath, name, path.at(), kPathBuffer);
    if (result == code::kOk) return OpenMessageFile(call, path.at(), outHandle);
    const FarPtr bootRoot = NlResolveBootDrive(call, message_data::at(call.self, message_data::kBootDrivePattern));
    result = call.host.HostFindFileOnPath(0, bootRoot, name, path.at(), kPathBuffer);
    if (result == code::kOk) result = OpenMessageFile(call, path.at(), outHandle);
    return result;
}

}  // namespace qrx
