// The ordinals the library exports. Ordinals not listed here are not yet
// provided: binding them fails with the host's invalid-ordinal code.
#include "library/export_table.h"

#include <algorithm>
#include <array>

#include "frame/frame.h"
#include "frame/instance_data.h"
#include "messages/messages.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

constexpr auto Word = ResultWidth::Word;  // AX
constexpr auto Long = ResultWidth::Long;  // DX:AX, also far pointers

// ordinal, exported name, routine or data item, arguments ("w" word, "l"
// long, "p" far pointer, first argument first), result.
constexpr ExportRow kTable[] = {
    routine<&NlInitialize>(1, "1", "NlInitialize", "w", Word),
    data(16, "10", "NlModuleHandle", instance_data::kModuleHandle),
    routine<&NlCopyUntilByte>(44, "2C", "NlCopyUntilByte", "ppww", Long),
    routine<&NlFindByte>(45, "2D", "NlFindByte", "pww", Long),
    routine<&NlCompareBlocks>(46, "2E", "NlCompareBlocks", "ppw", Word),
    routine<&NlCopyBlock>(47, "2F", "NlCopyBlock", "ppw", Long),
    routine<&NlMoveBlock>(48, "30", "NlMoveBlock", "ppw", Long),
    routine<&NlFillBlock>(49, "31", "NlFillBlock", "pww", Long),
    routine<&NlCopyBetweenSegments>(51, "33", "NlCopyBetweenSegments", "wwwww", ResultWidth::None),
    routine<&NlAppendString>(62, "3E", "NlAppendString", "pp", Long),
    routine<&NlFindChar>(63, "3F", "NlFindChar", "pw", Long),
    routine<&NlCompareStrings>(64, "40", "NlCompareStrings", "pp", Word),
    routine<&NlCompareStringsNoCase>(65, "41", "NlCompareStringsNoCase", "pp", Word),
    routine<&NlCopyString>(66, "42", "NlCopyString", "pp", Long),
    routine<&NlSpanExcluding>(67, "43", "NlSpanExcluding", "pp", Word),
    routine<&NlCompareStringsNoCase>(69, "45", "NlCompareStringsNoCase", "pp", Word),
    routine<&NlStringLength>(70, "46", "NlStringLength", "p", Word),
    routine<&NlLowercaseString>(71, "47", "NlLowercaseString", "p", Long),
    routine<&NlAppendStringN>(72, "48", "NlAppendStringN", "ppw", Long),
    routine<&NlCompareStringsN>(73, "49", "NlCompareStringsN", "ppw", Word),
    routine<&NlCopyStringN>(74, "4A", "NlCopyStringN", "ppw", Long),
    routine<&NlCompareStringsNoCaseN>(75, "4B", "NlCompareStringsNoCaseN", "ppw", Word),
    routine<&NlFillStringN>(76, "4C", "NlFillStringN", "pww", Long),
    routine<&NlFindAnyChar>(77, "4D", "NlFindAnyChar", "pp", Long),
    routine<&NlFindLastChar>(78, "4E", "NlFindLastChar", "pw", Long),
    routine<&NlReverseString>(79, "4F", "NlReverseString", "p", Long),
    routine<&NlFillString>(80, "50", "NlFillString", "pw", Long),
    routine<&NlSpanIncluding>(81, "51", "NlSpanIncluding", "pp", Word),
    routine<&NlFindSubstring>(82, "52", "NlFindSubstring", "pp", Long),
    routine<&NlUppercaseString>(84, "54", "NlUppercaseString", "p", Long),
    routine<&NlSwapBytePairs>(85, "55", "NlSwapBytePairs", "ppw", ResultWidth::None),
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
