// The ordinals the library exports. Ordinals not listed here are not yet
// provided: binding them fails with the host's invalid-ordinal code.
#include "library/export_table.h"

#include <algorithm>
#include <array>

#include "frame/frame.h"
#include "frame/instance_data.h"
#include "messages/messages.h"
#include "runtime/char_class.h"
#include "runtime/memory_services.h"
#include "runtime/runtime_data.h"

namespace qrx {

namespace {

constexpr auto Word = ResultWidth::Word;  // AX
constexpr auto Long = ResultWidth::Long;  // DX:AX, also far pointers

// ordinal, exported name, routine or data item, arguments ("w" word, "l"
// long, "p" far pointer, first argument first), result.
constexpr ExportRow kTable[] = {
    routine<&NlInitialize>(1, "1", "NlInitialize", "w", Word),
    routine<&NlAllocZeroed>(9, "9", "NlAllocZeroed", "ww", Long),
    data(16, "10", "NlModuleHandle", instance_data::kModuleHandle),
    routine<&NlFreeSegment>(18, "12", "NlFreeSegment", "p", Word),
    routine<&NlAllocHuge>(21, "15", "NlAllocHuge", "lw", Long),
    routine<&NlFreeHuge>(22, "16", "NlFreeHuge", "p", Word),
    routine<&NlIsAlnum>(25, "19", "NlIsAlnum", "w", Word),
    routine<&NlIsAlpha>(26, "1A", "NlIsAlpha", "w", Word),
    routine<&NlIsControl>(27, "1B", "NlIsControl", "w", Word),
    routine<&NlIsLeadByte>(28, "1C", "NlIsLeadByte", "w", Word),
    routine<&NlIsDigit>(29, "1D", "NlIsDigit", "w", Word),
    routine<&NlIsGraph>(30, "1E", "NlIsGraph", "w", Word),
    routine<&NlIsLower>(31, "1F", "NlIsLower", "w", Word),
    routine<&NlIsPrint>(32, "20", "NlIsPrint", "w", Word),
    routine<&NlIsPunct>(33, "21", "NlIsPunct", "w", Word),
    routine<&NlIsSpace>(34, "22", "NlIsSpace", "w", Word),
    routine<&NlIsUpper>(35, "23", "NlIsUpper", "w", Word),
    routine<&NlIsHexDigit>(36, "24", "NlIsHexDigit", "w", Word),
    routine<&NlAllocSegment>(43, "2B", "NlAllocSegment", "w", Long),
    routine<&NlResizeSegment>(55, "37", "NlResizeSegment", "pw", Long),
    routine<&NlDuplicateString>(68, "44", "NlDuplicateString", "p", Long),
    routine<&NlToLower>(87, "57", "NlToLower", "w", Word),
    routine<&NlToUpper>(88, "58", "NlToUpper", "w", Word),
    data(93, "5D", "NlConstantWord", instance_data::kConstantWord),
    data(156, "9C", "NlCharClass", runtime_data::kCharClass),
    data(157, "9D", "NlCharClass", runtime_data::kCharClass),
    routine<&NlFailureReturn>(159, "9F", "NlFailureReturn", "", Long),
    routine<&NlFailureReturn>(160, "A0", "NlFailureReturn", "", Long),
    routine<&NlNearBlockSize>(164, "A4", "NlNearBlockSize", "w", Word),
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
