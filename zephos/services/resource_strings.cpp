// The kernel's string service: a text of a loaded module's catalogue, read
// from the module's own string bundles.
#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "zephos/process.h"

namespace qrx::zephos {

std::string Process::loadString(std::uint16_t module, std::uint16_t id) {
    auto bundle = resource(module, static_cast<std::uint16_t>(ResourceKind::StringBundle), stringBundleId(id));
    if (!bundle) return {};
    auto text = bundleText(*bundle, stringSlot(id));
    return text ? std::string(*text) : std::string();
}

}  // namespace qrx::zephos
