// The loaded library's resources as a lookup, fetched as a tool fetches
// them: through the module handle in NlModuleHandle and the kernel.
#pragma once

#include <memory>
#include <optional>

#include "tools/po/catalogue_po.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

struct LibraryResources {
    std::unique_ptr<Session> session;
    std::uint16_t handle = 0;

    std::optional<std::span<const std::uint8_t>> resource(ResourceKind kind, std::uint16_t id) const {
        return session->process().resource(handle, static_cast<std::uint16_t>(kind), id);
    }
    ResourceLookup lookup() const {
        return [this](ResourceKind kind, std::uint16_t id) {
            return session->process().resource(handle, static_cast<std::uint16_t>(kind), id);
        };
    }
};

// None, with the reason on standard error, when the library cannot be loaded.
inline std::optional<LibraryResources> openLibraryResources() {
    LibraryResources lib;
    lib.session = Session::openForResources(lib.handle);
    if (!lib.session) return std::nullopt;
    return lib;
}

}  // namespace qrx::tool
