#include "probe/probe_data.h"

#include <algorithm>
#include <string_view>

namespace qrx::probe_data {

namespace {
void put(std::span<std::uint8_t> region, std::uint16_t offset, std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), region.begin() + offset);
}
}  // namespace

// Texts are followed by the zero bytes the region starts with.
void initialValues(std::span<std::uint8_t> region) {
    put(region, kDefaultOriginator, "????????");
    // The explicit length keeps the closing zero byte, where a plain literal would end.
    put(region, kPlusMarkDatum, std::string_view("\xFF\x37\x00", 3));
    put(region, kRequestTag, "PXQRX");
    put(region, kModuleName, "QRXPSI16");
    put(region, kProductMessageFile, "QRX.MSG");
    put(region, kSystemMessageFile, "HSM001.MSG");
    put(region, kLowerTypeLetters, "ewi");
    put(region, kUpperTypeLetters, "EWI");
    put(region, kDecimalDigits, "0123456789");
}

}  // namespace qrx::probe_data
