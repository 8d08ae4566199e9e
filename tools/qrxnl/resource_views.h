// The library's resources as the resource commands show them: tables a
// person reads, and a hex dump of the stored bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "resources/dialog_template.h"
#include "resources/menu_accel.h"

namespace qrx::tool {

// The same for every command that shows a resource.
inline constexpr const char* kResourceStatuses =
    "Exit status: 0 shown, 1 the library has no such resource, 2 the resource is malformed, 3 another\n"
    "failure (a failed write among them), 64 usage.";

// A text in double quotes, TAB, quote and backslash escaped.
std::string quotedText(std::string_view s);
// The code page of a dialog's texts: the one its template names, 437 when
// that is none the tools know.
std::uint16_t dialogCodePage(const DialogTemplate& t);
// The dialog's frame, then one row per control; with `utf8` the texts in
// UTF-8 from the dialog's code page, the columns counted in characters.
std::string dialogTable(const DialogTemplate& t, bool utf8 = false);
// Sixteen bytes a row: offset, hex, ASCII.
std::string hexDump(std::span<const std::uint8_t> bytes);
std::string menuView(const MenuTemplate& m);
std::string acceleratorView(const AcceleratorTable& t, std::uint16_t id);
// The bundle's sixteen texts by slot and id; empty when the bytes are no bundle.
std::string bundleView(std::span<const std::uint8_t> bytes, std::uint16_t bundle);

}  // namespace qrx::tool
