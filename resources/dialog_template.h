// Dialog templates: the plain form a tool works with, the stored form the
// library carries (docs/resources-dialogs.md) and the codec between them.
// The encoder and the reader live side by side (dialog_template.cpp), so that
// the resource generator writes exactly the bytes the reader takes back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrx {

// The kinds of control. The stored kind byte is the enumerator's value.
enum class ControlKind : std::uint8_t {
    StaticText = 1,
    GroupBox = 2,
    SystemIcon = 3,
    EntryField = 4,
    PushButton = 5,
    DefaultPushButton = 6,
    HelpPushButton = 7,
    CheckBox = 8,
    RadioButton = 9,
    ListBox = 10,
    DropDownList = 11,
    MultiLineEdit = 12,
};

struct ControlOption {
    std::string_view name;
    std::uint32_t bit;
};

struct ControlKindInfo {
    ControlKind kind;
    std::string_view name;   // as the data files spell it
    std::uint32_t kindBits;  // the style bits that make a control of this class this kind
    std::array<ControlOption, 5> options;  // the kind's own options; unused entries have no name
};

// Set on every control; a control is always created visible.
inline constexpr std::uint32_t kControlVisible = 0x80000000;
inline constexpr std::uint32_t kControlGroupStart = 0x00010000;
inline constexpr std::uint32_t kControlTabStop = 0x00020000;
inline constexpr std::array<ControlOption, 2> kCommonOptions{{
    {"group-start", kControlGroupStart},
    {"tab-stop", kControlTabStop},
}};

// Entry fields, list boxes and multi-line edits are classes of their own and
// need no kind bits; the buttons and the statics share a class each and are
// told apart by them.
inline constexpr std::array<ControlKindInfo, 12> kControlKinds{{
    {ControlKind::StaticText, "static-text", 0x0001,
     {{{"centred", 0x0100}, {"vertically-centred", 0x0400}, {"mnemonic", 0x2000}, {"word-wrapped", 0x4000}}}},
    {ControlKind::GroupBox, "group-box", 0x0002, {{{"mnemonic", 0x2000}}}},
    {ControlKind::SystemIcon, "system-icon", 0x000B, {}},
    {ControlKind::EntryField, "entry-field", 0x0000,
     {{{"auto-scroll", 0x0004}, {"margin", 0x0008}, {"auto-tab", 0x0010}, {"read-only", 0x0020}}}},
    {ControlKind::PushButton, "push-button", 0x0000, {{{"no-pointer-focus", 0x0800}}}},
    {ControlKind::DefaultPushButton, "default-push-button", 0x0400, {{{"no-pointer-focus", 0x0800}}}},
    {ControlKind::HelpPushButton, "help-push-button", 0x0100, {{{"no-pointer-focus", 0x0800}}}},
    {ControlKind::CheckBox, "check-box", 0x0002, {}},
    {ControlKind::RadioButton, "radio-button", 0x0004, {}},
    {ControlKind::ListBox, "list-box", 0x0000, {{{"horizontal-scroll-bar", 0x0008}}}},
    {ControlKind::DropDownList, "drop-down-list", 0x0004, {}},
    {ControlKind::MultiLineEdit, "multi-line-edit", 0x0000,
     {{{"word-wrap", 0x0001}, {"border", 0x0002}, {"vertical-scroll-bar", 0x0004}, {"read-only", 0x0010},
       {"ignores-tab", 0x0020}}}},
}};

inline constexpr const ControlKindInfo* controlKindInfo(ControlKind kind) {
    for (const auto& info : kControlKinds)
        if (info.kind == kind) return &info;
    return nullptr;
}

// The bit of a named option of a kind (its own or a common one), or none.
inline std::optional<std::uint32_t> controlOptionBit(ControlKind kind, std::string_view name) {
    for (const auto& o : kCommonOptions)
        if (o.name == name) return o.bit;
    if (const auto* info = controlKindInfo(kind))
        for (const auto& o : info->options)
            if (!o.name.empty() && o.name == name) return o.bit;
    return std::nullopt;
}

// The names of the options a style word sets, common ones first, in table
// order; bits that are neither visible, kind bits nor a known option are
// left out (see `unexplainedStyleBits`).
std::vector<std::string_view> controlOptionNames(ControlKind kind, std::uint32_t style);
// The bits of a style word that the kind and its options do not account for.
std::uint32_t unexplainedStyleBits(ControlKind kind, std::uint32_t style);

struct DialogControl {
    ControlKind kind = ControlKind::StaticText;
    std::uint16_t id = 0;
    std::string text;  // code page 437; "~" marks a mnemonic
    std::int16_t x = 0, y = 0;  // lower-left corner in dialog units, y upwards
    std::uint16_t cx = 0, cy = 0;
    std::uint32_t style = 0;

    bool operator==(const DialogControl&) const = default;
};

// Frame style bit 31: the dialog is created visible.
inline constexpr std::uint32_t kFrameVisible = 0x80000000;

struct DialogTemplate {
    std::uint16_t id = 0;
    std::uint16_t codePage = 437;
    std::string title;
    std::int16_t x = 0, y = 0;  // lower-left corner relative to the owner window
    std::uint16_t cx = 0, cy = 0;
    std::uint32_t frameStyle = 0;
    std::uint32_t creationWord = 0;
    std::vector<DialogControl> controls;  // creation and Tab order

    bool createdVisible() const { return (frameStyle & kFrameVisible) != 0; }
    bool operator==(const DialogTemplate&) const = default;
};

// The stored form's fixed parts.
inline constexpr std::array<std::uint8_t, 4> kDialogSignature{'Q', 'D', 'L', 'G'};
inline constexpr std::uint16_t kDialogFormatVersion = 1;
inline constexpr std::size_t kDialogHeaderSize = 40;
inline constexpr std::size_t kDialogControlSize = 20;
// Offsets and lengths are 16 bits wide.
inline constexpr std::size_t kDialogMaxSize = 0xFFFF;

// The stored form of a template, or none when it does not fit in 64 KiB or
// a text holds a NUL. Texts follow the control table in order (title, then
// each control's), each with a NUL after it, so that there is exactly one
// stored form per template.
std::optional<std::vector<std::uint8_t>> encodeDialogTemplate(const DialogTemplate& t);

// Reads a stored template, checking every field before it is used: the
// signature, version and code page 437, the total size against the bytes
// given, the control table and each text inside the bytes at the place the
// encoder puts it, NULs after the texts and none inside, reserved bytes zero
// and each kind byte a known kind. Anything else gives none, with a reason in
// `why` when asked for.
std::optional<DialogTemplate> readDialogTemplate(std::span<const std::uint8_t> bytes, std::string* why = nullptr);

}  // namespace qrx
