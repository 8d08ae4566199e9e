#include "runtime/runtime_data.h"

#include <algorithm>
#include <string_view>

#include "runtime/char_class.h"

namespace qrx::runtime_data {

static_assert(kCharClassTable.size() == kCharClassSize);

void initialValues(std::span<std::uint8_t> region) {
    std::copy(kCharClassTable.begin(), kCharClassTable.end(), region.begin() + kCharClass);
    // The country record, the argument block and its text start as zeros, as the region does.
    constexpr std::string_view kNoSetEa{"NO_SET_EA\0", 10};
    std::copy(kNoSetEa.begin(), kNoSetEa.end(), region.begin() + kNoSetEaName);
}

}  // namespace qrx::runtime_data
