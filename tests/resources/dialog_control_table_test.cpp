// Every control of the twelve dialog templates, typed once from the
// product's dialog definitions into this table, independently of the data
// files the stored forms are generated from: a control moved, resized,
// renamed, re-kinded, restyled or reordered in the data shows here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace qrx {
namespace {

using K = ControlKind;

// One row of the table, holding what a stored control must be. The rows are filled by position, so
// the order of the fields here is the order of the values in kControls, and a field added in the
// middle shifts all later ones. Brace initialization also rejects a constant that its field cannot
// hold, such as 40000 for x or -3 for cx.
struct Expected {
    // Identifies a control together with its place in the creation order. An id alone would not
    // do, because dialogs share ids: 12292 is a static text in dialog 12288 and an entry field in
    // 18432.
    std::uint16_t dialog;
    // Has to be given apart from the style, since several kinds add no bits of their own to it: a
    // push button and a list box with no options would both be 0x80000000. A group box and a check
    // box likewise share the low bits 0x0002.
    ControlKind kind;
    // Unique within a dialog but not across the table: 400 occurs in dialogs 8960, 9216 and 12544.
    // The ids need not rise with the creation order; in 8960, 8971 comes before 8970.
    std::uint16_t id;
    // Holds the text as stored, with the "~" before the mnemonic letter still in it, as in
    // "Si~ze". An empty text is not a wildcard: it is compared like any other.
    const char* text;
    // The position is signed, unlike the size: a template may place a control at a negative
    // coordinate, although the rows here have none.
    std::int16_t x, y;
    std::uint16_t cx, cy;
    // Written without blanks, since split() does not trim them. The kind's own bits are not
    // options: the default push button 9239 has 0x80030400, of which 0x400 comes from the kind, so
    // it lists group-start and tab-stop alone.
    const char* options;  // the named options, comma-separated
    // The whole style word: 0x80000000, which every row has, plus the kind's bits and the options.
    // For 8962 that is 0x80000000 + 0x10000 for group-start + 0x100 for centred + 0x1 for a static
    // text = 0x80010101. The value is typed and not computed from the options, so the two check
    // each other.
    std::uint32_t style;
};

// In creation order within each dialog.
const Expected kControls[] = {
    {8960, K::StaticText, 8962, "Machine Type", 18, 153, 60, 8, "group-start,centred", 0x80010101},
    {8960, K::EntryField, 8963, "", 20, 139, 24, 8, "tab-stop,margin,auto-tab", 0x80020018},
    {8960, K::StaticText, 400, "Model Number", 89, 153, 60, 8, "group-start,centred", 0x80010101},
    {8960, K::EntryField, 8965, "", 91, 139, 18, 8, "tab-stop,margin,auto-tab", 0x80020018},
    {8960, K::StaticText, 8966, "Serial Number", 167, 153, 83, 8, "group-start,centred", 0x80010101},
    {8960, K::EntryField, 8967, "", 170, 139, 12, 8, "tab-stop,margin,auto-tab", 0x80020018},
    {8960, K::StaticText, 8968, "-", 204, 139, 10, 8, "group-start,centred", 0x80010101},
    {8960, K::EntryField, 8969, "", 232, 139, 42, 8, "tab-stop,margin,auto-tab", 0x80020018},
    {8960, K::StaticText, 8971, "Workstation ID", 15, 117, 80, 8, "group-start,centred", 0x80010101},
    {8960, K::EntryField, 8970, "", 20, 101, 48, 8, "tab-stop,margin,auto-tab", 0x80020018},
    {8960, K::StaticText, 8974, "User Information", 15, 79, 80, 8, "group-start,centred", 0x80010101},
    {8960, K::DropDownList, 8975, "", 168, 74, 120, 37, "group-start,tab-stop", 0x80030004},
    {8960, K::MultiLineEdit, 8976, "", 18, 35, 266, 38, "group-start,tab-stop,word-wrap,border,vertical-scroll-bar,ignores-tab", 0x80030027},
    {8960, K::PushButton, 8977, "~OK", 18, 7, 38, 13, "group-start,tab-stop", 0x80030000},
    {8960, K::PushButton, 8978, "Cancel", 79, 7, 38, 13, "", 0x80000000},
    {8960, K::HelpPushButton, 8979, "Help", 149, 7, 38, 13, "no-pointer-focus", 0x80000900},
    {9216, K::GroupBox, 9234, "Quorix", 18, 147, 102, 24, "group-start", 0x80010002},
    {9216, K::RadioButton, 9233, "On", 26, 151, 30, 10, "", 0x80000004},
    {9216, K::RadioButton, 9232, "Off", 79, 151, 32, 10, "", 0x80000004},
    {9216, K::GroupBox, 9228, "System", 18, 101, 294, 39, "group-start", 0x80010002},
    {9216, K::StaticText, 9227, "Maximum dumps", 31, 122, 100, 8, "", 0x80000001},
    {9216, K::EntryField, 9225, "", 141, 122, 12, 8, "tab-stop,margin,auto-tab", 0x80020018},
    {9216, K::StaticText, 400, "[8-99]", 163, 122, 40, 8, "", 0x80000001},
    {9216, K::StaticText, 9226, "Path name", 31, 110, 56, 8, "", 0x80000001},
    {9216, K::EntryField, 9224, "", 141, 107, 157, 8, "tab-stop,auto-scroll,margin,auto-tab", 0x8002001C},
    {9216, K::GroupBox, 9223, "Application", 20, 56, 292, 37, "group-start", 0x80010002},
    {9216, K::StaticText, 9222, "Maximum dumps", 31, 75, 100, 8, "", 0x80000001},
    {9216, K::EntryField, 9220, "", 141, 75, 12, 8, "tab-stop,margin,auto-tab", 0x80020018},
    {9216, K::StaticText, 401, "[8-99]", 163, 75, 40, 8, "", 0x80000001},
    {9216, K::StaticText, 9221, "Path name", 31, 63, 56, 8, "", 0x80000001},
    {9216, K::EntryField, 9219, "", 141, 61, 157, 8, "tab-stop,auto-scroll,margin,auto-tab", 0x8002001C},
    {9216, K::StaticText, 9218, "Message log", 20, 37, 69, 8, "group-start", 0x80010001},
    {9216, K::EntryField, 9217, "", 93, 36, 217, 8, "tab-stop,auto-scroll,margin,auto-tab", 0x8002001C},
    {9216, K::DefaultPushButton, 9239, "~OK", 22, 6, 38, 13, "group-start,tab-stop", 0x80030400},
    {9216, K::PushButton, 9238, "Cancel", 85, 6, 38, 13, "", 0x80000000},
    {9216, K::HelpPushButton, 9237, "Help", 154, 6, 38, 13, "no-pointer-focus", 0x80000900},
    {10496, K::StaticText, 10499, "", 10, 70, 180, 8, "centred", 0x80000101},
    {10496, K::StaticText, 10497, "", 10, 60, 180, 8, "centred", 0x80000101},
    {10496, K::StaticText, 10498, "", 10, 50, 180, 8, "centred", 0x80000101},
    {10496, K::StaticText, 10500, "", 10, 40, 180, 8, "centred", 0x80000101},
    {10496, K::StaticText, 10501, "", 10, 30, 180, 8, "centred", 0x80000101},
    {10496, K::DefaultPushButton, 10503, "", 81, 8, 38, 13, "group-start,tab-stop", 0x80030400},
    {12288, K::StaticText, 12289, "File name", 13, 175, 48, 8, "group-start,vertically-centred", 0x80010401},
    {12288, K::EntryField, 12290, "", 88, 175, 197, 8, "tab-stop,auto-scroll,margin", 0x8002000C},
    {12288, K::StaticText, 12291, "Directory is", 13, 160, 56, 8, "group-start", 0x80010001},
    {12288, K::StaticText, 12292, "", 88, 160, 197, 8, "", 0x80000001},
    {12288, K::StaticText, 12293, "Files", 13, 140, 61, 9, "", 0x80000001},
    {12288, K::ListBox, 12294, "", 13, 45, 130, 95, "tab-stop,horizontal-scroll-bar", 0x80020008},
    {12288, K::StaticText, 12295, "Directories", 157, 140, 61, 9, "", 0x80000001},
    {12288, K::ListBox, 12296, "", 157, 45, 130, 95, "tab-stop,horizontal-scroll-bar", 0x80020008},
    {12288, K::PushButton, 12301, "~Expand", 55, 27, 45, 13, "group-start,tab-stop,no-pointer-focus", 0x80030800},
    {12288, K::GroupBox, 12311, "", 8, 22, 142, 133, "group-start", 0x80010002},
    {12288, K::DefaultPushButton, 12297, "~Open", 13, 5, 45, 13, "group-start,tab-stop,no-pointer-focus", 0x80030C00},
    {12288, K::PushButton, 12298, "Cancel", 91, 5, 46, 13, "no-pointer-focus", 0x80000800},
    {12288, K::HelpPushButton, 12299, "Help", 170, 5, 41, 13, "no-pointer-focus", 0x80000900},
    {12544, K::StaticText, 400, "~Search String", 20, 41, 200, 8, "mnemonic", 0x80002001},
    {12544, K::EntryField, 12547, "", 20, 31, 200, 8, "tab-stop,margin", 0x80020008},
    {12544, K::DefaultPushButton, 12545, "~Find", 20, 7, 38, 13, "group-start,tab-stop", 0x80030400},
    {12544, K::PushButton, 12546, "Cancel", 78, 7, 38, 13, "", 0x80000000},
    {12544, K::HelpPushButton, 12549, "Help", 136, 7, 38, 13, "", 0x80000100},
    {14592, K::StaticText, 14595, "~Font", 13, 168, 20, 8, "group-start,mnemonic", 0x80012001},
    {14592, K::ListBox, 14602, "", 7, 116, 100, 52, "tab-stop,horizontal-scroll-bar", 0x80020008},
    {14592, K::StaticText, 14594, "Si~ze", 119, 168, 20, 8, "group-start,mnemonic", 0x80012001},
    {14592, K::ListBox, 14603, "", 113, 116, 50, 53, "tab-stop", 0x80020000},
    {14592, K::GroupBox, 14593, "~Typestyle", 171, 116, 72, 60, "group-start,mnemonic", 0x80012002},
    {14592, K::CheckBox, 14596, "~Bold", 176, 154, 32, 10, "tab-stop", 0x80020002},
    {14592, K::CheckBox, 14597, "~Italic", 176, 142, 40, 10, "", 0x80000002},
    {14592, K::CheckBox, 14598, "~Underscore", 176, 130, 62, 9, "", 0x80000002},
    {14592, K::CheckBox, 14599, "Stri~keout", 176, 118, 56, 10, "", 0x80000002},
    {14592, K::GroupBox, 14600, "Font sample", 7, 26, 236, 84, "group-start", 0x80010002},
    {14592, K::MultiLineEdit, 14601, "", 9, 29, 232, 72, "read-only", 0x80000010},
    {14592, K::PushButton, 14604, "~OK", 16, 7, 38, 13, "group-start,tab-stop", 0x80030000},
    {14592, K::PushButton, 14606, "Cancel", 73, 7, 38, 13, "", 0x80000000},
    {14592, K::HelpPushButton, 14607, "Help", 134, 7, 38, 13, "no-pointer-focus", 0x80000900},
    {16896, K::SystemIcon, 16898, "#3", 16, 11, 21, 16, "", 0x8000000B},
    {16896, K::PushButton, 16897, "~Cancel", 47, 13, 38, 13, "", 0x80000000},
    {16896, K::PushButton, 16899, "Close", 95, 13, 34, 13, "", 0x80000000},
    {17664, K::MultiLineEdit, 17701, "", 6, 23, 324, 76, "tab-stop,word-wrap,border,vertical-scroll-bar,read-only", 0x80020017},
    {17664, K::StaticText, 17685, "Date", 12, 172, 28, 9, "", 0x80000001},
    {17664, K::StaticText, 17686, "", 45, 172, 72, 9, "", 0x80000001},
    {17664, K::StaticText, 17687, "Time", 181, 172, 28, 9, "", 0x80000001},
    {17664, K::StaticText, 17688, "", 219, 172, 72, 9, "", 0x80000001},
    {17664, K::StaticText, 17689, "Originator", 12, 159, 51, 9, "", 0x80000001},
    {17664, K::StaticText, 17690, "", 65, 159, 100, 9, "", 0x80000001},
    {17664, K::StaticText, 17691, "Process Id", 181, 159, 54, 9, "", 0x80000001},
    {17664, K::StaticText, 17692, "", 239, 159, 48, 9, "", 0x80000001},
    {17664, K::StaticText, 17693, "Message number", 12, 144, 85, 9, "", 0x80000001},
    {17664, K::StaticText, 17694, "", 99, 144, 57, 9, "", 0x80000001},
    {17664, K::StaticText, 17695, "Message type", 181, 144, 68, 9, "", 0x80000001},
    {17664, K::StaticText, 17696, "", 257, 144, 23, 9, "", 0x80000001},
    {17664, K::StaticText, 17697, "Process name", 12, 130, 71, 9, "", 0x80000001},
    {17664, K::StaticText, 17698, "", 87, 130, 200, 9, "", 0x80000001},
    {17664, K::StaticText, 17706, "Problem ID", 12, 116, 71, 9, "", 0x80000001},
    {17664, K::StaticText, 17707, "", 87, 116, 86, 9, "", 0x80000001},
    {17664, K::StaticText, 17708, "Probe ID", 181, 116, 68, 9, "", 0x80000001},
    {17664, K::StaticText, 17709, "", 257, 116, 82, 9, "", 0x80000001},
    {17664, K::StaticText, 17699, "Message file name", 12, 102, 94, 9, "", 0x80000001},
    {17664, K::StaticText, 17700, "", 111, 102, 200, 9, "", 0x80000001},
    {17664, K::PushButton, 17703, "~Next", 22, 5, 38, 13, "group-start,tab-stop,no-pointer-focus", 0x80030800},
    {17664, K::PushButton, 17702, "~Prev", 81, 5, 38, 13, "no-pointer-focus", 0x80000800},
    {17664, K::DefaultPushButton, 17704, "Cancel", 143, 5, 38, 13, "no-pointer-focus", 0x80000C00},
    {17664, K::HelpPushButton, 17705, "Help", 207, 5, 38, 13, "no-pointer-focus", 0x80000900},
    {18176, K::StaticText, 18177, "Ori~ginator", 9, 205, 52, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18178, "", 100, 205, 85, 8, "tab-stop,margin", 0x80020008},
    {18176, K::StaticText, 18179, "Starting ~date", 9, 188, 65, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18180, "", 100, 188, 85, 8, "tab-stop,margin", 0x80020008},
    {18176, K::StaticText, 18181, "Ending d~ate", 9, 171, 61, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18182, "", 100, 171, 85, 8, "tab-stop,margin", 0x80020008},
    {18176, K::StaticText, 18183, "Starting ~time", 9, 154, 64, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18184, "", 100, 154, 85, 8, "tab-stop,margin", 0x80020008},
    {18176, K::StaticText, 18185, "Ending ti~me", 9, 137, 63, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18186, "", 100, 137, 85, 8, "tab-stop,margin", 0x80020008},
    {18176, K::StaticText, 18189, "Message ~filename", 9, 120, 84, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18190, "", 100, 120, 133, 8, "tab-stop,auto-scroll,margin", 0x8002000C},
    {18176, K::StaticText, 18191, "~Process id", 9, 103, 55, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18192, "", 100, 103, 67, 8, "tab-stop,margin", 0x80020008},
    {18176, K::StaticText, 18193, "Process ~name", 9, 86, 71, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18194, "", 100, 86, 133, 8, "tab-stop,auto-scroll,margin", 0x8002000C},
    {18176, K::StaticText, 18198, "P~roblem id", 9, 69, 60, 8, "group-start,mnemonic", 0x80012001},
    {18176, K::EntryField, 18202, "", 100, 69, 69, 8, "tab-stop,auto-scroll,margin", 0x8002000C},
    {18176, K::GroupBox, 18187, "Message t~ype", 10, 24, 232, 40, "group-start,mnemonic", 0x80012002},
    {18176, K::CheckBox, 18199, "~Error messages", 100, 48, 120, 8, "tab-stop", 0x80020002},
    {18176, K::CheckBox, 18200, "~Warning messages", 100, 37, 120, 8, "", 0x80000002},
    {18176, K::CheckBox, 18201, "Inf~ormational messages", 100, 26, 120, 8, "", 0x80000002},
    {18176, K::DefaultPushButton, 18195, "~Include", 10, 4, 38, 15, "group-start,tab-stop,no-pointer-focus", 0x80030C00},
    {18176, K::PushButton, 18196, "Cancel", 58, 4, 38, 15, "no-pointer-focus", 0x80000800},
    {18176, K::HelpPushButton, 18197, "Help", 106, 4, 38, 15, "no-pointer-focus", 0x80000900},
    {18432, K::StaticText, 12289, "File name", 13, 190, 48, 8, "group-start,vertically-centred", 0x80010401},
    {18432, K::EntryField, 12290, "", 89, 190, 189, 8, "tab-stop,auto-scroll,margin", 0x8002000C},
    {18432, K::StaticText, 12291, "Directory is", 13, 173, 58, 8, "group-start", 0x80010001},
    {18432, K::EntryField, 12292, "", 89, 174, 188, 8, "tab-stop,auto-scroll,read-only", 0x80020024},
    {18432, K::StaticText, 12295, "Directories", 13, 158, 272, 8, "group-start,vertically-centred", 0x80010401},
    {18432, K::ListBox, 12296, "", 13, 59, 272, 99, "tab-stop,horizontal-scroll-bar", 0x80020008},
    {18432, K::GroupBox, 18437, "Select output type", 16, 29, 204, 25, "group-start", 0x80010002},
    {18432, K::RadioButton, 18435, "Binary data", 29, 34, 66, 10, "tab-stop", 0x80020004},
    {18432, K::RadioButton, 18436, "Formatted text", 129, 34, 80, 10, "tab-stop", 0x80020004},
    {18432, K::DefaultPushButton, 18434, "~Save", 15, 8, 40, 13, "group-start,tab-stop,no-pointer-focus", 0x80030C00},
    {18432, K::PushButton, 12298, "Cancel", 85, 7, 48, 14, "no-pointer-focus", 0x80000800},
    {18432, K::HelpPushButton, 12299, "Help", 167, 7, 32, 14, "no-pointer-focus", 0x80000900},
    {21504, K::StaticText, 21506, "The choices below allow you to choose whether confirmation windows are displayed during an exit and/or refresh operation.  If you exit this application without saving the currently displayed data, this data may be overwritten.", 35, 75, 250, 50, "word-wrapped", 0x80004001},
    {21504, K::StaticText, 21512, "The choice below allows you to choose whether confirmation windows are displayed during an exit operation.", 35, 90, 250, 40, "word-wrapped", 0x80004001},
    {21504, K::StaticText, 21514, "If you exit this application without saving the currently displayed data, this data may be overwritten.  However, it will be logged in the message log formatter.", 35, 65, 250, 30, "word-wrapped", 0x80004001},
    {21504, K::StaticText, 21513, "If you exit this application without saving the currently displayed data, this data may be overwritten if the number of max dumps allowed is exceeded.", 35, 65, 250, 30, "word-wrapped", 0x80004001},
    {21504, K::CheckBox, 21507, "Confirmation on ~Exit", 80, 48, 200, 10, "tab-stop", 0x80020002},
    {21504, K::CheckBox, 21508, "Confirmation on ~Refresh", 80, 32, 200, 10, "", 0x80000002},
    {21504, K::DefaultPushButton, 21509, "~OK", 10, 5, 40, 13, "group-start,tab-stop", 0x80030400},
    {21504, K::PushButton, 21510, "Cancel", 60, 5, 40, 13, "", 0x80000000},
    {21504, K::HelpPushButton, 21511, "Help", 110, 5, 40, 13, "no-pointer-focus", 0x80000900},
    {21760, K::StaticText, 21773, "Dump File Name", 10, 160, 85, 14, "group-start,vertically-centred", 0x80010401},
    {21760, K::StaticText, 21774, "Problem ID", 100, 160, 65, 14, "group-start,vertically-centred", 0x80010401},
    {21760, K::StaticText, 21775, "Date", 165, 160, 65, 14, "group-start,vertically-centred", 0x80010401},
    {21760, K::StaticText, 21776, "Time", 230, 160, 65, 14, "group-start,vertically-centred", 0x80010401},
    {21760, K::ListBox, 21761, "", 10, 30, 90, 130, "group-start,tab-stop,horizontal-scroll-bar", 0x80030008},
    {21760, K::ListBox, 21770, "", 100, 30, 65, 130, "horizontal-scroll-bar", 0x80000008},
    {21760, K::ListBox, 21771, "", 165, 30, 65, 130, "horizontal-scroll-bar", 0x80000008},
    {21760, K::ListBox, 21772, "", 230, 30, 65, 130, "horizontal-scroll-bar", 0x80000008},
    {21760, K::DefaultPushButton, 21762, "~Open", 10, 5, 45, 14, "group-start,tab-stop,no-pointer-focus", 0x80030C00},
    {21760, K::PushButton, 21763, "Cancel", 90, 5, 46, 15, "no-pointer-focus", 0x80000800},
    {21760, K::HelpPushButton, 21764, "Help", 170, 5, 41, 14, "no-pointer-focus", 0x80000900},
};

// Turns the options of a row into a set, so that they can be compared without regard to order. An
// empty list gives an empty set, not a set with one empty name, because getline fails at once on
// an empty stream; the rows with no options depend on that.
std::set<std::string> split(const std::string& list) {
    std::set<std::string> out;
    std::stringstream s(list);
    // The last word has no comma after it and is still kept: getline reaches the end of the stream
    // but has read characters, so it fails only on the next turn. "group-start,tab-stop" thus
    // yields two words.
    for (std::string word; std::getline(s, word, ',');) out.insert(word);
    return out;
}

// Groups the rows by dialog, reads each of those dialogs back from the library and compares its
// controls with the rows place by place. The walk starts from the table, so a dialog is looked at
// only if it has rows here. ASSERT stops the test where going on would make no sense, while EXPECT
// lets the remaining fields and controls be reported in the same run.
TEST(DialogControlTableTest, EveryStoredControlIsTheOneDefinedInItsPlace) {
    // Holds pointers into kControls, which lives as long as the program, so no row is copied. The
    // map orders the dialogs by number, but within a dialog push_back keeps the rows in table
    // order, and the index below relies on that order.
    std::map<std::uint16_t, std::vector<const Expected*>> byDialog;
    for (const auto& e : kControls) byDialog[e.dialog].push_back(&e);
    // Catches a mistyped dialog number that makes a thirteenth key, or a dialog whose rows have
    // all been dropped. A row moved to another known dialog passes here and shows in the count of
    // controls further down.
    ASSERT_EQ(byDialog.size(), 12u);
    for (const auto& [dialog, expected] : byDialog) {
        // Adds the dialog number to the failures below, up to the end of this turn of the loop;
        // the checks themselves don't name the dialog.
        SCOPED_TRACE(dialog);
        const auto bytes = findLibraryResource(ResourceKind::Dialog, dialog);
        // A dialog that is not found ends the whole test, not just this turn, because the result
        // is dereferenced on the next line.
        ASSERT_TRUE(bytes);
        const auto t = readDialogTemplate(*bytes);
        ASSERT_TRUE(t);
        // Must come before the loop, which runs to expected.size() and indexes t->controls without
        // a check: with 15 stored controls for the 16 rows of 8960, the last turn would read past
        // the end. It also catches an extra control at the end of a dialog, which the loop would
        // never reach.
        ASSERT_EQ(t->controls.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Expected& e = *expected[i];
            const DialogControl& c = t->controls[i];
            // Names the place and the id from the table, for example "control 2, id 400" for the
            // third row of 8960. The place counts from zero within the dialog, not within
            // kControls.
            SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(e.id));
            // Controls are matched by place and not looked up by id, so two that have swapped
            // places fail at both, even if nothing else about them changed.
            EXPECT_EQ(c.kind, e.kind);
            EXPECT_EQ(c.id, e.id);
            EXPECT_EQ(c.text, e.text);
            EXPECT_EQ(c.x, e.x);
            EXPECT_EQ(c.y, e.y);
            EXPECT_EQ(c.cx, e.cx);
            EXPECT_EQ(c.cy, e.cy);
            // Compares all 32 bits, so the kind's own bits and a bit without an option name count
            // too; the comparison of names below does not cover those.
            EXPECT_EQ(c.style, e.style);
            // The kind is needed because the same bit means different things in different kinds:
            // 0x10 is auto-tab in an entry field and read-only in a multi-line edit, and 0x100 is
            // centred in a static text but part of the kind in a help push button.
            const auto names = controlOptionNames(c.kind, c.style);
            // Both sides become sets because the names need not come in the row's order. For 8979,
            // with 0x80000900, the result has to be no-pointer-focus alone: 0x800 is the option
            // and 0x100 belongs to the kind.
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), split(e.options));
        }
    }
}

}  // namespace
}  // namespace qrx
