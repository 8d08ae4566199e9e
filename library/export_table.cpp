// The ordinals the library exports. Ordinals not listed here are not yet
// provided: binding them fails with the host's invalid-ordinal code.
#include "library/export_table.h"

#include "frame/frame.h"
#include "frame/instance_data.h"
#include "library/instance_layout.h"
#include "messages/messages.h"
#include "probe/probe.h"
#include "runtime/char_class.h"
#include "runtime/files.h"
#include "runtime/long_arithmetic.h"
#include "runtime/memory_services.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/process_services.h"
#include "runtime/processor.h"
#include "runtime/runtime_data.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

// Maps ordinals 1 to 182 of the library to what a 16-bit program gets when it binds them: a host
// routine, or a word offset in the library's data segment. A row carries everything needed for a
// call, namely the argument string, the result width and, for some rows, the near call form.
// Control runs one way: the constant rows are checked for order while compiling, wrapped once in a
// lookup object, and handed out by the four functions at the end. Nothing here changes at run
// time, so those functions need no setup and no order of calls.
constexpr auto Word = ResultWidth::Word;  // AX
// DX holds the high word and AX the low one, so -2 comes back as DX FFFF and AX FFFE, and a far
// pointer as selector in DX and offset in AX. A routine that returns a pointer or a 32-bit status
// must have this width on its row. NlProbeV is such a case: its fuzz test reads DX:AX as one
// signed number and accepts 0, 5 or -1, and -1 needs both halves set.
constexpr auto Long = ResultWidth::Long;  // DX:AX, also far pointers
// For rows whose routine hands nothing back in registers. NlSplitPath and NlComposePath are of
// this kind: what they produce lies in the buffers their pointer arguments name, and a caller must
// look there and not at AX. Rows 51 and 85 spell the same value out as ResultWidth::None, which
// means no difference in treatment.
constexpr auto None = ResultWidth::None;  // no result

// A runtime item's offset in the data segment, from the base the library
// gives the runtime's region.
constexpr std::uint16_t runtimeItem(std::uint16_t offset) {
    // The sum of two 16-bit values is computed in at least int width, so the cast is needed to
    // bring it back to an offset. It also drops any carry: base plus offset has to stay at or
    // below FFFF, or the row would silently name a low address in the segment. With a base of
    // 0200, say, item 0010 becomes 0210. Rows 2 to 5, 156 and 157 go through here because their
    // constants count from the runtime's region; rows 16 and 93 use instance_data constants as
    // they are, and adding the base to those would point them at the wrong place.
    return static_cast<std::uint16_t>(instance_data::kRuntimeBase + offset);
}

// ordinal, exported name, routine or data item, arguments ("w" word, "l"
// long, "p" far pointer, first argument first), result.
constexpr ExportRow kTable[] = {
    routine<&NlInitialize>(1, "1", "NlInitialize", "w", Word),
    data(2, "2", "NlArgc", runtimeItem(runtime_data::kArgc)),
    data(3, "3", "NlArgv", runtimeItem(runtime_data::kArgv)),
    data(4, "4", "NlSpareCell1", runtimeItem(runtime_data::kSpareCell1)),
    data(5, "5", "NlSpareCell2", runtimeItem(runtime_data::kSpareCell2)),
    routine<&NlCheckAccess>(6, "6", "NlCheckAccess", "pw", Long),
    routine<&NlTextToInt>(7, "7", "NlTextToInt", "p", Word),
    routine<&NlTextToLong>(8, "8", "NlTextToLong", "p", Long),
    routine<&NlAllocZeroed>(9, "9", "NlAllocZeroed", "ww", Long),
    routine<&NlChangeDir>(10, "A", "NlChangeDir", "p", Long),
    routine<&NlSetPermission>(11, "B", "NlSetPermission", "pw", Long),
    routine<&NlClose>(12, "C", "NlClose", "w", Word),
    routine<&NlCreate>(13, "D", "NlCreate", "pw", Word),
    routine<&NlWaitChild>(14, "E", "NlWaitChild", "pww", Long),
    routine<&NlDivide>(15, "F", "NlDivide", "ww", Long),
    data(16, "10", "NlModuleHandle", instance_data::kModuleHandle),
    routine<&NlExitProcess>(17, "11", "NlExitProcess", "w", None),
    routine<&NlFreeSegment>(18, "12", "NlFreeSegment", "p", Word),
    routine<&NlGetEnv>(19, "13", "NlGetEnv", "p", Long),
    routine<&NlGetProcessId>(20, "14", "NlGetProcessId", "", Word),
    routine<&NlAllocHuge>(21, "15", "NlAllocHuge", "lw", Long),
    routine<&NlFreeHuge>(22, "16", "NlFreeHuge", "p", Word),
    routine<&NlBeep>(23, "17", "NlBeep", "", Word),
    routine<&NlPortIn>(24, "18", "NlPortIn", "w", Word),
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
    routine<&NlIntToText>(37, "25", "NlIntToText", "wpw", Long),
    routine<&NlAbsLong>(38, "26", "NlAbsLong", "l", Long),
    routine<&NlLockRange>(39, "27", "NlLockRange", "wwl", Word),
    routine<&NlJumpToContext>(40, "28", "NlJumpToContext", "pw", Word),
    routine<&NlSeek>(41, "29", "NlSeek", "wlw", Long),
    routine<&NlLongToText>(42, "2A", "NlLongToText", "lpw", Long),
    routine<&NlAllocSegment>(43, "2B", "NlAllocSegment", "w", Long),
    routine<&NlCopyUntilByte>(44, "2C", "NlCopyUntilByte", "ppww", Long),
    routine<&NlFindByte>(45, "2D", "NlFindByte", "pww", Long),
    routine<&NlCompareBlocks>(46, "2E", "NlCompareBlocks", "ppw", Word),
    routine<&NlCopyBlock>(47, "2F", "NlCopyBlock", "ppw", Long),
    routine<&NlMoveBlock>(48, "30", "NlMoveBlock", "ppw", Long),
    routine<&NlFillBlock>(49, "31", "NlFillBlock", "pww", Long),
    routine<&NlMakeDir>(50, "32", "NlMakeDir", "p", Long),
    routine<&NlCopyBetweenSegments>(51, "33", "NlCopyBetweenSegments", "wwwww", ResultWidth::None),
    routine<&NlOpen>(52, "34", "NlOpen", "pww", Word),
    routine<&NlPortOut>(53, "35", "NlPortOut", "ww", Word),
    routine<&NlRead>(54, "36", "NlRead", "wpw", Word),
    routine<&NlResizeSegment>(55, "37", "NlResizeSegment", "pw", Long),
    routine<&NlDelete>(56, "38", "NlDelete", "p", Long),
    routine<&NlRename>(57, "39", "NlRename", "pp", Long),
    routine<&NlRemoveDir>(58, "3A", "NlRemoveDir", "p", Long),
    routine<&NlSaveSegments>(59, "3B", "NlSaveSegments", "p", None),
    routine<&NlBuildArgv>(60, "3C", "NlBuildArgv", "", Word),
    routine<&NlSaveContext>(61, "3D", "NlSaveContext", "p", Word),
    routine<&NlAppendString>(62, "3E", "NlAppendString", "pp", Long),
    routine<&NlFindChar>(63, "3F", "NlFindChar", "pw", Long),
    routine<&NlCompareStrings>(64, "40", "NlCompareStrings", "pp", Word),
    routine<&NlCompareStringsNoCase>(65, "41", "NlCompareStringsNoCase", "pp", Word),
    routine<&NlCopyString>(66, "42", "NlCopyString", "pp", Long),
    routine<&NlSpanExcluding>(67, "43", "NlSpanExcluding", "pp", Word),
    routine<&NlDuplicateString>(68, "44", "NlDuplicateString", "p", Long),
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
    routine<&NlTextToLongBase>(83, "53", "NlTextToLongBase", "ppw", Long),
    routine<&NlUppercaseString>(84, "54", "NlUppercaseString", "p", Long),
    routine<&NlSwapBytePairs>(85, "55", "NlSwapBytePairs", "ppw", ResultWidth::None),
    routine<&NlTell>(86, "56", "NlTell", "w", Long),
    routine<&NlToLower>(87, "57", "NlToLower", "w", Word),
    routine<&NlToUpper>(88, "58", "NlToUpper", "w", Word),
    routine<&NlUnsignedLongToText>(89, "59", "NlUnsignedLongToText", "lpw", Long),
    routine<&NlDelete>(90, "5A", "NlDelete", "p", Long),
    routine<&NlWaitAnyChild>(91, "5B", "NlWaitAnyChild", "p", Long),
    routine<&NlWrite>(92, "5C", "NlWrite", "wpw", Word),
    data(93, "5D", "NlConstantWord", instance_data::kConstantWord),
    routine<&NlHugeDifference>(94, "5E", "NlHugeDifference", "pp", Long),
    routine<&NlDivideLongInPlace>(95, "5F", "NlDivideLongInPlace", "pl", Long),
    routine<&NlMultiplyLongInPlace>(96, "60", "NlMultiplyLongInPlace", "pl", Long),
    routine<&NlRemainderLongInPlace>(97, "61", "NlRemainderLongInPlace", "pl", Long),
    routine<&NlShiftLeftLongInPlace>(98, "62", "NlShiftLeftLongInPlace", "pw", Long),
    routine<&NlShiftRightLongInPlace>(99, "63", "NlShiftRightLongInPlace", "pw", Long),
    routine<&NlDivideUnsignedLongInPlace>(100, "64", "NlDivideUnsignedLongInPlace", "pl", Long),
    routine<&NlMultiplyLongInPlace>(101, "65", "NlMultiplyLongInPlace", "pl", Long),
    routine<&NlRemainderUnsignedLongInPlace>(102, "66", "NlRemainderUnsignedLongInPlace", "pl", Long),
    routine<&NlShiftRightUnsignedLongInPlace>(103, "67", "NlShiftRightUnsignedLongInPlace", "pw", Long),
    routine<&NlDivideLong>(104, "68", "NlDivideLong", "ll", Long),
    routine<&NlRotateLeftLong>(105, "69", "NlRotateLeftLong", "lw", Long),
    routine<&NlMultiplyLong>(106, "6A", "NlMultiplyLong", "ll", Long),
    routine<&NlRemainderLong>(107, "6B", "NlRemainderLong", "ll", Long),
    routine<&NlRotateRightLong>(108, "6C", "NlRotateRightLong", "lw", Long),
    routine<&NlShiftLeftLong>(109, "6D", "NlShiftLeftLong", "lw", Long),
    routine<&NlShiftRightLong>(110, "6E", "NlShiftRightLong", "lw", Long),
    routine<&NlDivideLongInPlaceNear>(111, "6F", "NlDivideLongInPlaceNear", "wl", Long),
    routine<&NlMultiplyLongInPlaceNear>(112, "70", "NlMultiplyLongInPlaceNear", "wl", Long),
    routine<&NlRemainderLongInPlaceNear>(113, "71", "NlRemainderLongInPlaceNear", "wl", Long),
    routine<&NlShiftLeftLongInPlaceNear>(114, "72", "NlShiftLeftLongInPlaceNear", "ww", Long),
    routine<&NlShiftRightLongInPlaceNear>(115, "73", "NlShiftRightLongInPlaceNear", "ww", Long),
    routine<&NlDivideUnsignedLongInPlaceNear>(116, "74", "NlDivideUnsignedLongInPlaceNear", "wl", Long),
    routine<&NlMultiplyLongInPlaceNear>(117, "75", "NlMultiplyLongInPlaceNear", "wl", Long),
    routine<&NlRemainderUnsignedLongInPlaceNear>(118, "76", "NlRemainderUnsignedLongInPlaceNear", "wl", Long),
    routine<&NlShiftRightUnsignedLongInPlaceNear>(119, "77", "NlShiftRightUnsignedLongInPlaceNear", "ww", Long),
    routine<&NlDivideUnsignedLong>(120, "78", "NlDivideUnsignedLong", "ll", Long),
    routine<&NlMultiplyLong>(121, "79", "NlMultiplyLong", "ll", Long),
    routine<&NlRemainderUnsignedLong>(122, "7A", "NlRemainderUnsignedLong", "ll", Long),
    routine<&NlShiftRightUnsignedLong>(123, "7B", "NlShiftRightUnsignedLong", "lw", Long),
    routine<&NlHugeDifference>(124, "7C", "NlHugeDifference", "pp", Long, CallForm::Near),
    routine<&NlDivideLongInPlace>(125, "7D", "NlDivideLongInPlace", "pl", Long, CallForm::Near),
    routine<&NlMultiplyLongInPlace>(126, "7E", "NlMultiplyLongInPlace", "pl", Long, CallForm::Near),
    routine<&NlRemainderLongInPlace>(127, "7F", "NlRemainderLongInPlace", "pl", Long, CallForm::Near),
    routine<&NlShiftLeftLongInPlace>(128, "80", "NlShiftLeftLongInPlace", "pw", Long, CallForm::Near),
    routine<&NlShiftRightLongInPlace>(129, "81", "NlShiftRightLongInPlace", "pw", Long, CallForm::Near),
    routine<&NlDivideUnsignedLongInPlace>(130, "82", "NlDivideUnsignedLongInPlace", "pl", Long, CallForm::Near),
    routine<&NlMultiplyLongInPlace>(131, "83", "NlMultiplyLongInPlace", "pl", Long, CallForm::Near),
    routine<&NlRemainderUnsignedLongInPlace>(132, "84", "NlRemainderUnsignedLongInPlace", "pl", Long, CallForm::Near),
    routine<&NlShiftRightUnsignedLongInPlace>(133, "85", "NlShiftRightUnsignedLongInPlace", "pw", Long, CallForm::Near),
    routine<&NlDivideLong>(134, "86", "NlDivideLong", "ll", Long, CallForm::Near),
    routine<&NlRotateLeftLong>(135, "87", "NlRotateLeftLong", "lw", Long, CallForm::Near),
    routine<&NlMultiplyLong>(136, "88", "NlMultiplyLong", "ll", Long, CallForm::Near),
    routine<&NlRemainderLong>(137, "89", "NlRemainderLong", "ll", Long, CallForm::Near),
    routine<&NlRotateRightLong>(138, "8A", "NlRotateRightLong", "lw", Long, CallForm::Near),
    routine<&NlShiftLeftLong>(139, "8B", "NlShiftLeftLong", "lw", Long, CallForm::Near),
    routine<&NlShiftRightLong>(140, "8C", "NlShiftRightLong", "lw", Long, CallForm::Near),
    routine<&NlDivideLongInPlaceNear>(141, "8D", "NlDivideLongInPlaceNear", "wl", Long, CallForm::Near),
    routine<&NlMultiplyLongInPlaceNear>(142, "8E", "NlMultiplyLongInPlaceNear", "wl", Long, CallForm::Near),
    routine<&NlRemainderLongInPlaceNear>(143, "8F", "NlRemainderLongInPlaceNear", "wl", Long, CallForm::Near),
    routine<&NlShiftLeftLongInPlaceNear>(144, "90", "NlShiftLeftLongInPlaceNear", "ww", Long, CallForm::Near),
    routine<&NlShiftRightLongInPlaceNear>(145, "91", "NlShiftRightLongInPlaceNear", "ww", Long, CallForm::Near),
    routine<&NlDivideUnsignedLongInPlaceNear>(146, "92", "NlDivideUnsignedLongInPlaceNear", "wl", Long, CallForm::Near),
    routine<&NlMultiplyLongInPlaceNear>(147, "93", "NlMultiplyLongInPlaceNear", "wl", Long, CallForm::Near),
    routine<&NlRemainderUnsignedLongInPlaceNear>(148, "94", "NlRemainderUnsignedLongInPlaceNear", "wl", Long, CallForm::Near),
    routine<&NlShiftRightUnsignedLongInPlaceNear>(149, "95", "NlShiftRightUnsignedLongInPlaceNear", "ww", Long, CallForm::Near),
    routine<&NlDivideUnsignedLong>(150, "96", "NlDivideUnsignedLong", "ll", Long, CallForm::Near),
    routine<&NlMultiplyLong>(151, "97", "NlMultiplyLong", "ll", Long, CallForm::Near),
    routine<&NlRemainderUnsignedLong>(152, "98", "NlRemainderUnsignedLong", "ll", Long, CallForm::Near),
    routine<&NlShiftRightUnsignedLong>(153, "99", "NlShiftRightUnsignedLong", "lw", Long, CallForm::Near),
    routine<&NlParseDecimal>(154, "9A", "NlParseDecimal", "p", Long),
    routine<&NlNumberToTextCore>(155, "9B", "NlNumberToTextCore", "lpww", Long),
    data(156, "9C", "NlCharClass", runtimeItem(runtime_data::kCharClass)),
    data(157, "9D", "NlCharClass", runtimeItem(runtime_data::kCharClass)),
    routine<&NlNumberToTextCore>(158, "9E", "NlNumberToTextCore", "lpww", Long),
    routine<&NlFailureReturn>(159, "9F", "NlFailureReturn", "", Long),
    routine<&NlFailureReturn>(160, "A0", "NlFailureReturn", "", Long),
    routine<&NlRotateLeftLong>(161, "A1", "NlRotateLeftLong", "lw", Long),
    routine<&NlRotateRightLong>(162, "A2", "NlRotateRightLong", "lw", Long),
    routine<&NlComposePath>(163, "A3", "NlComposePath", "ppppp", None),
    routine<&NlNearBlockSize>(164, "A4", "NlNearBlockSize", "w", Word),
    routine<&NlRotateLeft>(165, "A5", "NlRotateLeft", "ww", Word),
    routine<&NlRotateRight>(166, "A6", "NlRotateRight", "ww", Word),
    routine<&NlSplitPath>(167, "A7", "NlSplitPath", "ppppp", None),
    routine<&NlDateText>(168, "A8", "NlDateText", "p", Long),
    routine<&NlTimeText>(169, "A9", "NlTimeText", "p", Long),
    routine<&NlPcToEbcdic>(170, "AA", "NlPcToEbcdic", "ppw", None),
    routine<&NlEbcdicToPc>(171, "AB", "NlEbcdicToPc", "ppw", None),
    routine<&NlProbe>(172, "AC", "NlProbe", "p", Long),
    routine<&NlReadableBytes>(173, "AD", "NlReadableBytes", "p", Long),
    routine<&NlWriteTextAttribute>(174, "AE", "NlWriteTextAttribute", "wpp", Word),
    routine<&NlFormatFixedLong>(175, "AF", "NlFormatFixedLong", "lpww", Long),
    routine<&NlFormatFixed>(176, "B0", "NlFormatFixed", "wpww", Long),
    routine<&NlIsValidString>(177, "B1", "NlIsValidString", "p", Word),
    routine<&NlProbeV>(178, "B2", "NlProbeV", "pp", Long),
    routine<&NlFormatStrings>(179, "B3", "NlFormatStrings", "pp", Long),
    routine<&NlOpenShared>(180, "B4", "NlOpenShared", "pwww", Word),
    routine<&NlResolveBootDrive>(181, "B5", "NlResolveBootDrive", "p", Long),
    routine<&NlGetMessage>(182, "B6", "NlGetMessage", "pwpwwpp", Word),
};

// Runs at compile time, so a row put in the wrong place stops the build and never reaches a
// lookup. Exchanging rows 56 and 57, for example, would put 57 ahead of 56 and fail here. A new
// row therefore goes in at its ordinal's position, not at the end by habit. The hex string on a
// row is a separate literal that has to be changed along with the ordinal: 163 goes with A3, since
// 10 * 16 + 3 = 163.
static_assert(ascendingOrdinals(kTable), "export rows must be in ascending ordinal order");

// Being constexpr, this is built by the compiler, so a lookup made during another file's static
// initialization already finds it complete. It has to follow kTable, which its initializer names.
// The array takes its length from the rows between its braces, so adding an export needs no count
// to be changed here. Both objects have internal linkage, and other source files reach them only
// through the functions below.
constexpr ExportTable kExports{kTable};

}  // namespace

// Returns the lookup object by value, so the caller has an ExportTable of its own to keep or pass
// on. The rows have static storage and last as long as the program does.
ExportTable libraryExports() { return kExports; }
// Gives the rows in ascending ordinal order for code that walks them all. At present the ordinals
// run without a gap, so index 0 holds ordinal 1 and index 181 holds ordinal 182; a search by
// ordinal should still use findExport, because a gap would break that arithmetic. Rows 124 to 153
// repeat rows 94 to 123 in the same order with the near call form: 104 and 134 are both
// NlDivideLong with two longs. A change to a routine's arguments or result in one group has to be
// made in the other as well.
std::span<const ExportRow> exportTable() { return kTable; }
// Ordinals 0 and 183 upward have no row. For one that does, the argument string tells how the
// caller's stack is to be read, with two words for an l or a p and one for a w. Ordinal 83 has
// ppw, which makes 2 + 2 + 1 = 5 words: the text, the place for the end pointer and the base. The
// row is const, so a caller can read it but not alter the table.
const ExportRow* findExport(std::uint16_t ordinal) { return kExports.find(ordinal); }
// A row holds two strings, and only the hex one differs from row to row. The Nl name can stand on
// several rows: NlDelete is at 56 and 90, NlCharClass at 157 as well as 156, and NlMultiplyLong at
// 106, 121, 136 and 151, the last two in near form. An Nl name alone therefore does not settle the
// ordinal or the call form; code that needs one exact row should go by ordinal through findExport.
const ExportRow* findExportByName(std::string_view name) { return kExports.findByName(name); }

}  // namespace qrx
