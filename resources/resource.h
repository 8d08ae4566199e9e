// The library's language resources in their stored forms, by kind and id.
// The library's own code never reads them; the kernel's resource services
// serve them to the tools through the library's module handle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qrx {

enum class ResourceKind : std::uint16_t {
    StringBundle = 1,      // id b holds string ids 16(b-1) to 16b-1
    Dialog = 2,            // a dialog template
    Menu = 3,              // a menu template
    AcceleratorTable = 4,  // key bindings
};

struct ResourceEntry {
    ResourceKind kind;
    std::uint16_t id;
    std::span<const std::uint8_t> bytes;  // the stored form
};

// Every resource, in ascending order of kind, then id.
std::span<const ResourceEntry> libraryResources();

// The stored form of one resource, or none when the library has no such
// resource.
std::optional<std::span<const std::uint8_t>> findLibraryResource(ResourceKind kind, std::uint16_t id);

}  // namespace qrx
