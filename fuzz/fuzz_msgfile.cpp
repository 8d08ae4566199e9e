// The message file code on arbitrary input: the bytes as a compiled file
// (read, findRecord and the trip back through source text), and the same
// bytes as source text (parse, build, read back).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <optional>
#include <span>
#include <string_view>

#include "msgfile/msgfile.h"

namespace qrx::msgfile {
namespace {

bool same(const Catalog& a, const Catalog& b) {
    return a.component == b.component && a.first == b.first && a.wideIndex == b.wideIndex &&
           a.records == b.records;
}

// What findRecord must say for a record that read delivered: nothing for
// an absent one ("?" stands for an empty record too) or the absent marker.
std::optional<std::string_view> expectedRecord(const std::string& record) {
    if (record.empty() || record[0] == '?' || record == "H\r\n") return std::nullopt;
    return record;
}

void compiledFile(std::span<const std::uint8_t> bytes) {
    Error error;
    const std::optional<Catalog> catalog = read(bytes, error);
    if (bytes.size() >= 2) {
        // Any number, whether or not the file as a whole is readable.
        auto found = findRecord(bytes, static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
        if (found && (found->empty() || (*found)[0] == '?')) __builtin_trap();
    }
    if (!catalog) return;
    if (catalog->component.size() != 3 || catalog->records.empty()) __builtin_trap();

    const std::size_t count = catalog->records.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view component;
        auto found = findRecord(bytes, static_cast<std::uint16_t>(catalog->first + i), &component);
        if (found != expectedRecord(catalog->records[i])) __builtin_trap();
        if (found && component != catalog->component) __builtin_trap();
    }
    if (catalog->first > 0 && findRecord(bytes, static_cast<std::uint16_t>(catalog->first - 1))) __builtin_trap();
    if (catalog->first + count <= 0xFFFF && findRecord(bytes, static_cast<std::uint16_t>(catalog->first + count)))
        __builtin_trap();

    // Built again, the catalog reads back the same; a file that does not fit
    // a 16-bit index is the only refusal.
    auto rebuilt = build(*catalog, error);
    if (rebuilt) {
        auto back = read(*rebuilt, error);
        if (!back || !same(*back, *catalog)) __builtin_trap();
    } else if (catalog->wideIndex) {
        __builtin_trap();
    }
    // The piecewise dump says what the catalog says.
    class Bytes final : public FileSource {
    public:
        explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
        std::uint64_t size() const override { return b_.size(); }
        bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string&) override {
            std::copy_n(b_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
            return true;
        }

    private:
        std::span<const std::uint8_t> b_;
    } source(bytes);
    std::string dumped;
    if (!dump(source, [&](std::string_view s) { dumped += s; return true; }, error) ||
        dumped != formatSource(*catalog))
        __builtin_trap();

    // Spelled as source text, whatever its component, the catalog parses
    // back to itself.
    auto again = parseSource(formatSource(*catalog), error);
    if (!again || !same(*again, *catalog)) __builtin_trap();
}

void sourceText(std::string_view text) {
    Error error;
    const std::optional<Catalog> catalog = parseSource(text, error);
    if (!catalog) return;
    auto built = build(*catalog, error);
    if (!built) {
        if (catalog->wideIndex) __builtin_trap();
        return;
    }
    auto back = read(*built, error);
    if (!back || !same(*back, *catalog)) __builtin_trap();
}

}  // namespace
}  // namespace qrx::msgfile

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qrx::msgfile::compiledFile({data, size});
    qrx::msgfile::sourceText({reinterpret_cast<const char*>(data), size});
    return 0;
}
