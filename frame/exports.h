// The rows of a module's export table (the library's is
// library/export_table.cpp): one declarative row per ordinal, naming the
// routine or data item behind it, its argument layout, its result width and
// how a caller returns from it; and the table as a whole, by ordinal and by
// exported name.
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
    std::string_view name;     // the exported name; empty when exported by ordinal only
    std::string_view routine;  // the routine or data item behind it; empty when unnamed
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

// A routine row of a module whose entries are exported under their own
// names, or by ordinal only when `name` is empty; the layout and result
// width are checked as for routine().
template <auto Routine>
consteval ExportRow namedRoutine(std::uint16_t ordinal, std::string_view name, std::string_view layout,
                                 ResultWidth result) {
    using G = Glue<Routine>;
    if (layout != std::string_view(G::kLayout.data()))
        detail::exportRowMismatch("layout does not match the routine's signature");
    if (result != G::kResult) detail::exportRowMismatch("result width does not match the routine's");
    return {ordinal, name, name, layout, G::kResult, &G::call, 0, CallForm::Far};
}

// A data row: the item lies at `offset` in the instance's data segment.
consteval ExportRow data(std::uint16_t ordinal, std::string_view name,
                         std::string_view itemName, std::uint16_t offset) {
    if (!detail::isHexName(ordinal, name)) detail::exportRowMismatch("name is not the ordinal in hex");
    return {ordinal, name, itemName, "", ResultWidth::None, nullptr, offset, CallForm::Far};
}

// A module's rows in ascending ordinal order (checked where the rows are
// made, with ascendingOrdinals). Ordinals are mostly dense from 1, so a
// look-up by ordinal is one comparison; a gap falls back to a search.
class ExportTable {
public:
    constexpr explicit ExportTable(std::span<const ExportRow> rows) : rows_(rows) {}

    std::span<const ExportRow> rows() const { return rows_; }

    const ExportRow* find(std::uint16_t ordinal) const {
        const std::size_t guess = std::size_t{ordinal} - 1;
        if (guess < rows_.size() && rows_[guess].ordinal == ordinal) [[likely]]
            return &rows_[guess];
        return search(ordinal);
    }
    // The row exported under a name; a row without a name is reached by
    // ordinal only.
    const ExportRow* findByName(std::string_view name) const {
        if (name.empty()) return nullptr;
        for (const ExportRow& row : rows_)
            if (row.name == name) return &row;
        return nullptr;
    }

private:
    const ExportRow* search(std::uint16_t ordinal) const {
        std::size_t low = 0, high = rows_.size();
        while (low < high) {
            const std::size_t mid = (low + high) / 2;
            if (rows_[mid].ordinal < ordinal) low = mid + 1;
            else high = mid;
        }
        return low < rows_.size() && rows_[low].ordinal == ordinal ? &rows_[low] : nullptr;
    }

    std::span<const ExportRow> rows_;
};

// For a static_assert beside a table's rows: the look-ups rely on it.
constexpr bool ascendingOrdinals(std::span<const ExportRow> rows) {
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i - 1].ordinal >= rows[i].ordinal) return false;
    return true;
}

}  // namespace qrx
