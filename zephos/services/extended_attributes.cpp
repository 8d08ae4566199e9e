// HostSetExtendedAttributes: an attribute list set on an open file. Each
// entry is stored as a Linux extended attribute named after it (see
// zephos/attribute_names.h), holding the entry's value bytes (type, length
// and data), so that Linux tools read it back; an empty value removes the
// attribute. A name holding a control byte is refused.
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/attribute_names.h"
#include "zephos/file_handles.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {

namespace {

constexpr std::uint16_t kLevelAttributeList = 2;
constexpr std::uint16_t kRequestSize = 12;  // names to fetch, the list, the error offset
constexpr std::uint32_t kEntryHeader = 4;   // flags, name length, value length

struct Entry {
    std::string name;
    std::vector<std::uint8_t> value;
};

std::uint16_t attributeFailure(int error) {
    switch (error) {
        case ENOTSUP: return code::kEasNotSupported;
        case ENOSPC:
        case EDQUOT:
        case E2BIG:
        case ERANGE: return code::kInvalidParameter;
        default: return code::kAccessDenied;
    }
}

}  // namespace

std::uint16_t Thread::HostSetExtendedAttributes(std::uint16_t handle, std::uint16_t level, FarPtr request,
                                                std::uint16_t requestSize) {
    endIfProcessEnding();
    if (level != kLevelAttributeList) return code::kInvalidLevel;
    if (requestSize < kRequestSize) return code::kInvalidParameter;
    const Memory& mem = memory();
    const FarPtr errorOffset = request + 8;
    writeSpan(mem, errorOffset, 4);
    const FarPtr list = readFar(mem, request + 4);
    // The whole list is read, and checked, before any attribute is set.
    const std::uint32_t length = readLong(mem, list);
    if (length < 4 || length > kMaxSegmentSize) return code::kEaListInconsistent;
    auto bytes = readSpan(mem, list, length);
    std::vector<Entry> entries;
    std::uint32_t at = 4;
    while (at < length) {
        if (length - at < kEntryHeader) {
            writeLong(mem, errorOffset, at);
            return code::kEaListInconsistent;
        }
        const std::uint32_t nameLength = bytes[at + 1];
        const std::uint32_t valueLength = bytes[at + 2] | (bytes[at + 3] << 8);
        const std::uint32_t size = kEntryHeader + nameLength + 1 + valueLength;
        if (nameLength == 0 || size > length - at || bytes[at + kEntryHeader + nameLength] != 0) {
            writeLong(mem, errorOffset, at);
            return code::kEaListInconsistent;
        }
        const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at + kEntryHeader), nameLength);
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            writeLong(mem, errorOffset, at);
            return code::kInvalidEaName;
        }
        const std::uint8_t* value = bytes.data() + at + kEntryHeader + nameLength + 1;
        entries.push_back({callerAttributeName(name), {value, value + valueLength}});
        at += size;
    }
    return process_.files().withDescriptor(handle, true, [&](int fd) -> std::uint16_t {
        for (const Entry& e : entries) {
            int rc = e.value.empty() ? ::fremovexattr(fd, e.name.c_str())
                                     : ::fsetxattr(fd, e.name.c_str(), e.value.data(), e.value.size(), 0);
            if (rc != 0 && !(e.value.empty() && errno == ENODATA)) return attributeFailure(errno);
        }
        return code::kOk;
    });
}

}  // namespace qrx::zephos
