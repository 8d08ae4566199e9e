// The file services as a thread calls them: far pointers are read and
// checked here, the work is done by the process's handle table and the
// kernel's file layer.
#include <cstring>
#include <optional>
#include <string>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/file_handles.h"
#include "zephos/file_system.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {

namespace {

// The value of a variable in the process's environment segment, by the
// same exact-name match as HostLookupEnv.
std::optional<std::string> environmentValue(const Memory& memory, const Process& process,
                                            std::string_view wanted) {
    if (wanted.empty() || wanted.find('=') != std::string_view::npos) return std::nullopt;
    FarPtr at = FarPtr::make(process.environmentSegment(), 0);
    while (at.offset() < process.commandLineOffset()) {
        std::string_view var = readString(memory, at);
        if (var.empty()) break;
        if (var.size() > wanted.size() && var[wanted.size()] == '=' && var.starts_with(wanted))
            return std::string(var.substr(wanted.size() + 1));
        // A string that ends at the segment's last byte is the last one: the
        // offset would wrap to 0 and the scan start over.
        const std::uint32_t next = at.offset() + static_cast<std::uint32_t>(var.size()) + 1;
        if (next > 0xFFFF) break;
        at = FarPtr::make(at.selector(), static_cast<std::uint16_t>(next));
    }
    return std::nullopt;
}

}  // namespace

std::uint16_t Thread::HostOpen(FarPtr path, FarPtr outHandle, FarPtr outAction, std::uint32_t size,
                               std::uint16_t attribute, std::uint16_t flags, std::uint16_t mode,
                               std::uint32_t reserved) {
    endIfProcessEnding();
    const Memory& mem = memory();
    const std::string name(readString(mem, path));
    // Checked first, so that a bad pointer faults without leaving a file
    // opened or created.
    writeSpan(mem, outHandle, 2);
    writeSpan(mem, outAction, 2);
    OpenResult result;
    const OpenRequest request{size, attribute, flags, mode, reserved, process_.country().codePage};
    std::uint16_t rc = process_.files().open(name, process_.currentDirectory(), request, result);
    if (rc != code::kOk) return rc;
    writeWord(mem, outHandle, result.handle);
    writeWord(mem, outAction, result.action);
    return code::kOk;
}

std::uint16_t Thread::HostRead(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                               FarPtr outCount) {
    endIfProcessEnding();
    const Memory& mem = memory();
    // A bad buffer faults before the read, so the file pointer stays put.
    std::span<std::uint8_t> into = count == 0 ? std::span<std::uint8_t>{} : writeSpan(mem, buffer, count);
    auto out = writeSpan(mem, outCount, 2);
    std::uint16_t done = 0;
    std::uint16_t rc = process_.files().read(handle, into, done);
    if (rc != code::kOk) return rc;
    storeWord(out.data(), done);
    return code::kOk;
}

std::uint16_t Thread::HostWrite(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                                FarPtr outCount) {
    endIfProcessEnding();
    const Memory& mem = memory();
    std::span<const std::uint8_t> from =
        count == 0 ? std::span<const std::uint8_t>{} : readSpan(mem, buffer, count);
    writeSpan(mem, outCount, 2);
    std::uint16_t done = 0;
    std::uint16_t rc = process_.files().write(handle, from, done);
    if (rc != code::kOk) return rc;
    writeWord(mem, outCount, done);
    return code::kOk;
}

std::uint16_t Thread::HostMoveFilePointer(std::uint16_t handle, std::int32_t distance,
                                          std::uint16_t method, FarPtr outPosition) {
    endIfProcessEnding();
    const Memory& mem = memory();
    auto out = writeSpan(mem, outPosition, 4);
    std::uint32_t position = 0;
    std::uint16_t rc = process_.files().seek(handle, distance, method, position);
    if (rc != code::kOk) return rc;
    storeLong(out.data(), position);
    return code::kOk;
}

std::uint16_t Thread::HostReadAt(std::uint16_t handle, std::int32_t offset, FarPtr buffer, std::uint16_t count,
                                 FarPtr outCount) {
    endIfProcessEnding();
    const Memory& mem = memory();
    std::uint8_t* out = nullptr;
    std::uint16_t done = 0;
    // The far pointers are checked once the move has succeeded, where a
    // HostRead behind a HostMoveFilePointer would check them.
    std::uint16_t rc = process_.files().readAt(handle, offset, done, [&] {
        std::span<std::uint8_t> into = count == 0 ? std::span<std::uint8_t>{} : writeSpan(mem, buffer, count);
        out = writeSpan(mem, outCount, 2).data();
        return into;
    });
    if (rc != code::kOk) return rc;
    storeWord(out, done);
    return code::kOk;
}

std::uint16_t Thread::HostClose(std::uint16_t handle) { return process_.files().close(handle); }

std::uint16_t Thread::HostFindFileOnPath(std::uint16_t control, FarPtr pathOrVariable, FarPtr name,
                                         FarPtr outBuffer, std::uint16_t bufferLength) {
    endIfProcessEnding();
    if ((control & ~(search_control::kCurrentDirFirst | search_control::kPathIsVariable)) != 0)
        return code::kInvalidParameter;
    const Memory& mem = memory();
    const std::string wanted(readString(mem, name));
    std::string list;
    if (control & search_control::kPathIsVariable) {
        // An unset variable is an empty list, not an error.
        list = environmentValue(mem, process_, readString(mem, pathOrVariable)).value_or("");
    } else {
        list = readString(mem, pathOrVariable);
    }
    std::string found;
    std::uint16_t rc = process_.kernel().files().findOnPath(
        list, wanted, process_.currentDirectory(),
        (control & search_control::kCurrentDirFirst) != 0, found, nullptr, process_.country().codePage);
    if (rc != code::kOk) return rc;
    if (found.size() + 1 > bufferLength) return code::kBufferOverflow;
    auto out = writeSpan(mem, outBuffer, static_cast<std::uint32_t>(found.size() + 1));
    std::memcpy(out.data(), found.c_str(), found.size() + 1);
    return code::kOk;
}

}  // namespace qrx::zephos
