// The library's catalogue as a PO template for translators: the 809 strings
// and the texts of the twelve dialogs, each entry named by where its text
// goes (msgctxt "string 8206", "dialog 9216 control 9234"), with a comment
// saying what the text is for and how much room it has.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "resources/resource.h"
#include "tools/po/catalogue_keys.h"
#include "tools/po/po_file.h"

namespace qrx::tool {

// A library's resources by kind and id, as the kernel serves them.
using ResourceLookup = std::function<std::optional<std::span<const std::uint8_t>>(ResourceKind, std::uint16_t)>;

// The twelve dialog templates' ids, in ascending order.
inline constexpr std::uint16_t kCatalogueDialogIds[] = {8960, 9216, 10496, 12288, 12544, 14592,
                                                        16896, 17664, 18176, 18432, 21504, 21760};

// What the block of 256 ids that holds `id` belongs to ("the configuration
// dialog (9216)", "shared menu item texts"), or none for a block that holds
// no text of the catalogue.
std::optional<std::string> blockDescription(std::uint16_t id);

// Every non-empty string of the library's bundles, by id.
std::vector<std::pair<std::uint16_t, std::string>> catalogueStrings(const ResourceLookup& lookup);
// The library's dialog templates; a template that is absent or malformed
// is left out.
std::vector<DialogTemplate> catalogueDialogs(const ResourceLookup& lookup);

// The PO template: header fields X-Qrx-Source: catalogue and
// X-Qrx-Code-Page: 437, then the strings by id, then each dialog's title
// and control texts in creation order. Empty texts, which the tools set at
// run time, and the system icon's name are not entries.
po::Document catalogueTemplate(const ResourceLookup& lookup);

// Where each text of the catalogue stands in the resource sources under
// `directory` (strings/*.txt: `ID "TEXT"` lines; dialogs/*.txt: `dialog`,
// `title` and `control` lines), as "DIRECTORY/strings/shared.txt" and a
// line; texts the sources do not name are left out.
using SourceReferences = std::map<po::CatalogueKey, std::pair<std::string, std::size_t>>;
SourceReferences resourceReferences(const std::string& directory);

// Each entry of the template that `references` names gets it as its "#:".
void addReferences(po::Document& catalogueTemplate, const SourceReferences& references);

}  // namespace qrx::tool
