#include "runtime/runtime_data.h"

#include <algorithm>

#include "runtime/char_class.h"

namespace qrx::runtime_data {

static_assert(kSize <= instance_data::kRuntimeSize, "the runtime's items overflow its region");
static_assert(kCharClassTable.size() == kCharClassSize);

void initialValues(std::span<std::uint8_t> region) {
    std::copy(kCharClassTable.begin(), kCharClassTable.end(), region.begin() + (kCharClass - kBase));
    // DbcsCountry stays as the zero bytes the region starts with.
}

}  // namespace qrx::runtime_data
