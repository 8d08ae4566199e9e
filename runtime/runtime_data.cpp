#include "runtime/runtime_data.h"

namespace qrx::runtime_data {

static_assert(kSize <= instance_data::kRuntimeSize, "the runtime's items overflow its region");

void initialValues(std::span<std::uint8_t>) {}

}  // namespace qrx::runtime_data
