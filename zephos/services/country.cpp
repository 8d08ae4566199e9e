// Country services: upper-case mapping and lead-byte ranges of a code page,
// by default the process's own (zephos/code_pages.h).
#include <optional>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/code_pages.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {

namespace {

// The code page a country record names: its second word, or the process's
// own when that is 0. The country word does not change the mappings.
std::optional<std::uint16_t> codePageOf(const Memory& memory, FarPtr record, const Process& process) {
    auto words = readSpan(memory, record, 4);
    const auto codePage = static_cast<std::uint16_t>(words[2] | (words[3] << 8));
    if (codePage == 0) return process.country().codePage;
    if (!isKnownCodePage(codePage)) return std::nullopt;
    return codePage;
}

}  // namespace

std::uint16_t Thread::HostUppercase(std::uint16_t length, FarPtr country, FarPtr buffer) {
    auto text = writeSpan(memory(), buffer, length);  // a bad buffer faults before any change
    auto codePage = codePageOf(memory(), country, process_);
    if (!codePage) return code::kInvalidParameter;
    uppercaseText(*codePage, text);
    return code::kOk;
}

std::uint16_t Thread::HostQueryDbcsRanges(std::uint16_t length, FarPtr country, FarPtr buffer) {
    auto codePage = codePageOf(memory(), country, process_);
    if (!codePage) return code::kInvalidParameter;
    // The pairs and the closing pair of zero bytes, or nothing when the
    // caller's buffer cannot hold them all.
    auto ranges = leadByteRanges(*codePage);
    std::vector<std::uint8_t> list(ranges.begin(), ranges.end());
    list.insert(list.end(), {0, 0});
    if (list.size() > length) return code::kBufferOverflow;
    writeBytes(memory(), buffer, list);
    return code::kOk;
}

}  // namespace qrx::zephos
