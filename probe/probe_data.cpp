#include "probe/probe_data.h"

namespace qrx::probe_data {

static_assert(kSize <= instance_data::kProbeSize, "the probe's items overflow its region");

void initialValues(std::span<std::uint8_t>) {}

}  // namespace qrx::probe_data
