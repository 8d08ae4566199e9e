#include "frame/instance_data.h"

#include <array>

namespace qrx::instance_data {

namespace {
constexpr std::array<std::uint8_t, kSize> kInitial = {
    0, 0,              // NlModuleHandle
    1, 0,              // NlConstantWord
    '?', ':', '\\', 0,  // the boot drive's root, before substitution
    'D', 'P', 'A', 'T', 'H', 0,
    'H', 'S', 'M', '0', '0', '1', '.', 'M', 'S', 'G', 0,
    0,
};
}  // namespace

std::span<const std::uint8_t> initialImage() { return kInitial; }

}  // namespace qrx::instance_data
