// The dialog template reader and the menu and accelerator decoders on
// arbitrary bytes: none may crash, and whatever a reader accepts must encode
// back to exactly the bytes it came from, since each form has one encoding.
//
// The first byte picks the input: below 0xC0 the rest is read as it is;
// otherwise the rest edits one of the library's own templates (triples of
// a 16-bit offset and a value), so that the fuzzer reaches the checks deep inside
// a valid template without a seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "resources/dialog_template.h"
#include "resources/menu_accel.h"
#include "resources/resource.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void readAll(std::span<const std::uint8_t> bytes) {
    if (auto t = qrx::readDialogTemplate(bytes)) {
        auto again = qrx::encodeDialogTemplate(*t);
        check(again && std::equal(again->begin(), again->end(), bytes.begin(), bytes.end()));
        for (const auto& c : t->controls) (void)qrx::unexplainedStyleBits(c.kind, c.style);
    }
    if (auto m = qrx::readMenuTemplate(bytes)) {
        auto again = qrx::encodeMenuTemplate(*m);
        check(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()));
    }
    if (auto a = qrx::readAcceleratorTable(bytes)) {
        auto again = qrx::encodeAcceleratorTable(*a);
        check(again && std::equal(again->begin(), again->end(), bytes.begin(), bytes.end()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] < 0xC0) {
        readAll(rest);
        return 0;
    }
    std::vector<std::span<const std::uint8_t>> stored;
    for (const auto& r : qrx::libraryResources())
        if (r.kind != qrx::ResourceKind::StringBundle) stored.push_back(r.bytes);
    if (stored.empty()) return 0;
    const auto base = stored[(data[0] - 0xC0u) % stored.size()];
    std::vector<std::uint8_t> bytes(base.begin(), base.end());
    // Each triple edits one byte; a first pair of 0xFF 0xNN cuts NN bytes
    // off the template's end, for the length checks.
    std::size_t i = 0;
    if (rest.size() >= 2 && rest[0] == 0xFF) {
        bytes.resize(bytes.size() > rest[1] ? bytes.size() - rest[1] : 0);
        i = 2;
    }
    for (; i + 2 < rest.size(); i += 3)
        if (!bytes.empty()) bytes[(rest[i] | (rest[i + 1] << 8)) % bytes.size()] = rest[i + 2];
    readAll(bytes);
    return 0;
}
