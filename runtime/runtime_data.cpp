#include "runtime/runtime_data.h"

#include <algorithm>
#include <string_view>

namespace qrx::runtime_data {

static_assert(kSize <= instance_data::kRuntimeSize, "the runtime's items overflow its region");
static_assert(kArgv % 4 == 0 && kArgc % 2 == 0, "the vector's cells are aligned, so each is stored whole");

void initialValues(std::span<std::uint8_t> region) {
    // The argument block and its text start as zeros, as the region does.
    constexpr std::string_view kNoSetEa{"NO_SET_EA\0", 10};
    std::copy(kNoSetEa.begin(), kNoSetEa.end(), region.begin() + (kNoSetEaName - kBase));
}

}  // namespace qrx::runtime_data
