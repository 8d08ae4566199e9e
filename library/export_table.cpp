// The ordinals the library exports. Ordinals not listed here are not yet
// provided: binding them fails with the host's invalid-ordinal code.
#include "library/export_table.h"

#include <algorithm>
#include <array>

#include "frame/frame.h"
#include "frame/instance_data.h"
#include "messages/messages.h"
#include "runtime/files.h"
#include "runtime/process_services.h"
#include "runtime/runtime_data.h"

namespace qrx {

namespace {

constexpr auto Word = ResultWidth::Word;  // AX
constexpr auto Long = ResultWidth::Long;  // DX:AX, also far pointers
constexpr auto None = ResultWidth::None;  // no result: the routine does not return

// ordinal, exported name, routine or data item, arguments ("w" word, "l"
// long, "p" far pointer, first argument first), result.
constexpr ExportRow kTable[] = {
    routine<&NlInitialize>(1, "1", "NlInitialize", "w", Word),
    data(2, "2", "NlArgc", runtime_data::kArgc),
    data(3, "3", "NlArgv", runtime_data::kArgv),
    data(4, "4", "NlSpareCell1", runtime_data::kSpareCell1),
    data(5, "5", "NlSpareCell2", runtime_data::kSpareCell2),
    routine<&NlCheckAccess>(6, "6", "NlCheckAccess", "pw", Long),
    routine<&NlChangeDir>(10, "A", "NlChangeDir", "p", Long),
    routine<&NlSetPermission>(11, "B", "NlSetPermission", "pw", Long),
    routine<&NlClose>(12, "C", "NlClose", "w", Word),
    routine<&NlCreate>(13, "D", "NlCreate", "pw", Word),
    routine<&NlWaitChild>(14, "E", "NlWaitChild", "pww", Long),
    data(16, "10", "NlModuleHandle", instance_data::kModuleHandle),
    routine<&NlExitProcess>(17, "11", "NlExitProcess", "w", None),
    routine<&NlGetEnv>(19, "13", "NlGetEnv", "p", Long),
    routine<&NlGetProcessId>(20, "14", "NlGetProcessId", "", Word),
    routine<&NlBeep>(23, "17", "NlBeep", "", Word),
    routine<&NlPortIn>(24, "18", "NlPortIn", "w", Word),
    routine<&NlLockRange>(39, "27", "NlLockRange", "wwl", Word),
    routine<&NlSeek>(41, "29", "NlSeek", "wlw", Long),
    routine<&NlMakeDir>(50, "32", "NlMakeDir", "p", Long),
    routine<&NlOpen>(52, "34", "NlOpen", "pww", Word),
    routine<&NlPortOut>(53, "35", "NlPortOut", "ww", Word),
    routine<&NlRead>(54, "36", "NlRead", "wpw", Word),
    routine<&NlDelete>(56, "38", "NlDelete", "p", Long),
    routine<&NlRename>(57, "39", "NlRename", "pp", Long),
    routine<&NlRemoveDir>(58, "3A", "NlRemoveDir", "p", Long),
    routine<&NlBuildArgv>(60, "3C", "NlBuildArgv", "", Word),
    routine<&NlTell>(86, "56", "NlTell", "w", Long),
    routine<&NlDelete>(90, "5A", "NlDelete", "p", Long),
    routine<&NlWaitAnyChild>(91, "5B", "NlWaitAnyChild", "p", Long),
    routine<&NlWrite>(92, "5C", "NlWrite", "wpw", Word),
    data(93, "5D", "NlConstantWord", instance_data::kConstantWord),
    routine<&NlFailureReturn>(159, "9F", "NlFailureReturn", "", Long),
    routine<&NlFailureReturn>(160, "A0", "NlFailureReturn", "", Long),
    routine<&NlWriteTextAttribute>(174, "AE", "NlWriteTextAttribute", "wpp", Word),
    routine<&NlFormatFixedLong>(175, "AF", "NlFormatFixedLong", "lpww", Long),
    routine<&NlFormatFixed>(176, "B0", "NlFormatFixed", "wpww", Long),
    routine<&NlOpenShared>(180, "B4", "NlOpenShared", "pwww", Word),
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
