// The ordinals the library exports. Ordinals not listed here are not yet
// provided: binding them fails with the host's invalid-ordinal code.
#include "library/export_table.h"

#include <algorithm>
#include <array>

#include "frame/frame.h"
#include "frame/instance_data.h"
#include "messages/messages.h"
#include "runtime/processor.h"

namespace qrx {

namespace {

constexpr auto Word = ResultWidth::Word;  // AX
constexpr auto Long = ResultWidth::Long;  // DX:AX, also far pointers

// ordinal, exported name, routine or data item, arguments ("w" word, "l"
// long, "p" far pointer, first argument first), result.
constexpr ExportRow kTable[] = {
    routine<&NlInitialize>(1, "1", "NlInitialize", "w", Word),
    data(16, "10", "NlModuleHandle", instance_data::kModuleHandle),
    routine<&NlJumpToContext>(40, "28", "NlJumpToContext", "pw", Word),
    routine<&NlSaveSegments>(59, "3B", "NlSaveSegments", "p", ResultWidth::None),
    routine<&NlSaveContext>(61, "3D", "NlSaveContext", "p", Word),
    data(93, "5D", "NlConstantWord", instance_data::kConstantWord),
    routine<&NlFailureReturn>(159, "9F", "NlFailureReturn", "", Long),
    routine<&NlFailureReturn>(160, "A0", "NlFailureReturn", "", Long),
    routine<&NlFormatFixedLong>(175, "AF", "NlFormatFixedLong", "lpww", Long),
    routine<&NlFormatFixed>(176, "B0", "NlFormatFixed", "wpww", Long),
    routine<&NlResolveBootDrive>(181, "B5", "NlResolveBootDrive", "p", Long),
    routine<&NlGetMessage>(182, "B6", "NlGetMessage", "pwpwwpp", Word),
};

constexpr bool ascendingAndUnique() {
    for (std::size_t i = 1; i < std::size(kTable); ++i)
        if (kTable[i - 1].ordinal >= kTable[i].ordinal) return false;
    return true;
}
static_assert(ascendingAndUnique(), "export rows must be in ascending ordinal order");

}  // namespace

std::span<const ExportRow> exportTable() { return kTable; }

const ExportRow* findExport(std::uint16_t ordinal) {
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), ordinal,
                               [](const ExportRow& row, std::uint16_t o) { return row.ordinal < o; });
    return (it != std::end(kTable) && it->ordinal == ordinal) ? &*it : nullptr;
}

const ExportRow* findExportByName(std::string_view name) {
    for (const ExportRow& row : kTable)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace qrx
