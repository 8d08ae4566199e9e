// The Linux extended-attribute names the kernel uses. Its own data (the
// hidden, system and archive bits) lives under "user.zephos."; a caller's
// extended attribute NAME is "user.NAME", except that a NAME which itself
// begins "zephos." is moved one level down, to "user.zephos.ea.NAME". So no
// caller's attribute can take a name of the kernel's, and two callers'
// names never meet.
#pragma once

#include <string>
#include <string_view>

namespace qrx::zephos {

inline constexpr const char* kAttributeBitsName = "user.zephos.attributes";

inline std::string callerAttributeName(std::string_view name) {
    constexpr std::string_view kKernelPrefix = "zephos.";
    return (name.starts_with(kKernelPrefix) ? "user.zephos.ea." : "user.") + std::string(name);
}

}  // namespace qrx::zephos
