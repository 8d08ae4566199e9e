// The rows of the export table (library/export_table.cpp): one declarative
// row per ordinal, naming the routine or data item behind it, its argument
// layout, its result width and how a caller returns from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/call_glue.h"

namespace qrx {

using Thunk = Registers (*)(CallContext&, FarPtr args);

// How an emulated caller reaches a routine and returns from it: a far call
// (far return address) or a near call from the caller's own code segment.
enum class CallForm : std::uint8_t { Far, Near };

struct ExportRow {
    std::uint16_t ordinal;
    std::string_view name;     // the exported name: the ordinal in upper-case hex
    std::string_view routine;  // the routine or data item behind it
    std::string_view layout;   // argument kinds, first argument first
    ResultWidth result;
    Thunk thunk;              // null for data items
    std::uint16_t dataOffset; // a data item's offset in the instance's data segment
    CallForm form = CallForm::Far;

    bool isData() const { return thunk == nullptr; }
};

namespace detail {
consteval bool isHexName(std::uint16_t ordinal, std::string_view name) {
    char digits[5] = {};
    int n = 0;
    for (std::uint16_t v = ordinal; v != 0; v = static_cast<std::uint16_t>(v / 16))
        digits[n++] = "0123456789ABCDEF"[v % 16];
    if (name.size() != static_cast<std::size_t>(n)) return false;
    for (int i = 0; i < n; ++i)
        if (name[i] != digits[n - 1 - i]) return false;
    return true;
}
// Reached only during constant evaluation, where it stops the build.
inline void exportRowMismatch(const char*) {}
}  // namespace detail

// A routine row. The stated layout and result width must match the
// routine's signature and the name must be the ordinal in hex; a mismatch
// fails the build.
template <auto Routine>
consteval ExportRow routine(std::uint16_t ordinal, std::string_view name,
                            std::string_view routineName, std::string_view layout,
                            ResultWidth result, CallForm form = CallForm::Far) {
    using G = Glue<Routine>;
    if (!detail::isHexName(ordinal, name)) detail::exportRowMismatch("name is not the ordinal in hex");
    if (layout != std::string_view(G::kLayout.data()))
        detail::exportRowMismatch("layout does not match the routine's signature");
    if (result != G::kResult) detail::exportRowMismatch("result width does not match the routine's");
    return {ordinal, name, routineName, layout, G::kResult, &G::call, 0, form};
}

// A data row: the item lies at `offset` in the instance's data segment.
consteval ExportRow data(std::uint16_t ordinal, std::string_view name,
                         std::string_view itemName, std::uint16_t offset) {
    if (!detail::isHexName(ordinal, name)) detail::exportRowMismatch("name is not the ordinal in hex");
    return {ordinal, name, itemName, "", ResultWidth::None, nullptr, offset, CallForm::Far};
}

}  // namespace qrx
