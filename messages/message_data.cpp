#include "messages/message_data.h"

#include <algorithm>
#include <string_view>

namespace qrx::message_data {

// The boot drive's root before substitution, the variable a message file is
// searched along, and the system message file's name, each with a zero byte.
void initialValues(std::span<std::uint8_t> region) {
    constexpr std::string_view kItems{"?:\\\0DPATH\0HSM001.MSG\0", kSize};
    std::copy(kItems.begin(), kItems.end(), region.begin());
}

}  // namespace qrx::message_data
