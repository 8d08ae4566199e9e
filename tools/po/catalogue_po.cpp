/*
 * Builds the PO template of a library's texts and ties its entries to lines of text source files.
 * catalogueTemplate reads string bundles and dialogs through the lookup it is given and makes an
 * entry for each text it keeps, converted to UTF-8 and with notes for the translator.
 * resourceReferences separately scans a directory's "strings" and "dialogs" folders and maps the
 * same kind of CatalogueKey to file and line. addReferences, run on a finished template, joins the
 * two by parsing each entry's context back into a key.
 */
#include "tools/po/catalogue_po.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "resources/string_bundle.h"
#include "tools/po/catalogue_keys.h"
#include "tools/po/catalogue_translation.h"
#include "codepage/code_page_text.h"
#include "tools/common/hex_text.h"
#include "tools/po/insertion_points.h"
#include "tools/po/text_marks.h"
#include "tools/po/dialog_fit.h"

namespace qrx::tool {
namespace {

// A range of blocks with both ends included. Ranges must not overlap, since blockDescription takes
// the first that fits; blocks in no range have no description.
struct Block {
    unsigned first, last;  // high bytes of the ids
    const char* what;
};

// The windows and dialogs of the tools, by the blocks of 256 ids their texts
// and controls take.
constexpr Block kBlocks[] = {
    {0x00, 0x00, "texts all the tools share: help window title, title separator, exit warning, product name, fillers"},
    {0x20, 0x20, "menu items all the tools share"},
    {0x21, 0x21, "the Dump Formatter's main window"},
    {0x22, 0x22, "the Message Console's main window"},
    {0x23, 0x23, "the hardware information dialog (8960) of the Message Console"},
    {0x24, 0x24, "the configuration dialog (9216) of the Message Console"},
    {0x25, 0x25, "the Setup Procedure's main window"},
    {0x29, 0x29, "the product information dialog (10496)"},
    {0x30, 0x30, "the open dialog (12288)"},
    {0x31, 0x31, "the find dialog (12544)"},
    {0x32, 0x32, "the edit and file menu items all the tools share"},
    {0x35, 0x35, "messages all the tools share: help file, search, drive, printer, file"},
    {0x36, 0x36, "the process and thread information report"},
    {0x37, 0x37, "the desktop group's program list"},
    {0x38, 0x38, "the symptom record report"},
    {0x39, 0x39, "the font dialog (14592)"},
    {0x41, 0x41, "the print menu items"},
    {0x42, 0x42, "the waiting dialog (16896)"},
    {0x43, 0x43, "the network-management alert formatter"},
    {0x44, 0x44, "the Message Log Formatter's main window"},
    {0x45, 0x45, "the details dialog (17664) of the Message Log Formatter"},
    {0x47, 0x47, "the include dialog (18176) of the Message Log Formatter"},
    {0x48, 0x48, "the save-as dialog (18432)"},
    {0x54, 0x54, "the confirmation dialog (21504)"},
    {0x55, 0x55, "the dump file dialog (21760) of the Dump Formatter"},
    {0x60, 0x60, "the alert's detailed-data qualifier labels (code c is id 24576 + c)"},
    {0x70, 0x74, "the alert's X.25 cause and diagnostic texts"},
    {0x80, 0x89, "the problem-record field labels"},
    {0xFF, 0xFF, "the problem summary labels and the configuration keywords"},
};

// The fixed-column report lines: every blank is part of their layout.
bool isReportLine(std::uint16_t id) {
    // Both ends of each range are report lines. The last range crosses a block border (17659 is in
    // block 0x44, 17721 in 0x45), so the block alone cannot replace this test.
    return (id >= 13826 && id <= 13866) || (id >= 14338 && id <= 14351) || (id >= 17152 && id <= 17183) ||
           (id >= 17659 && id <= 17721);
}

// A report line without insertion points has its exact width; one with
// them grows with what is inserted.
std::optional<std::size_t> fixedWidth(std::uint16_t id, std::string_view text) {
    // The width counts bytes in the library's own code page, where the text still is at this
    // point; after conversion to UTF-8 one character may take several bytes.
    if (!isReportLine(id) || po::insertionPoints(text)) return std::nullopt;
    return text.size();
}

std::string utf8(std::string_view text, std::uint16_t codePage) {
    // The catalogue is code page 437 throughout, and iconv's 437 holds all
    // 256 bytes; a translated library's texts are in the page it records.
    auto converted = codepage::toUtf8(text, codePage);
    // A text that cannot be converted goes on with its bytes unchanged.
    return converted ? *converted : std::string(text);
}

// The code page the library's texts are in: the one its bundles record.
std::uint16_t libraryCodePage(const ResourceLookup& lookup) {
    // Bundles are tried in rising order and the first that records a page decides for all strings;
    // bundles that are absent or record none are passed over.
    for (unsigned bundle = 1; bundle <= 4096; ++bundle)
        if (const auto bytes = lookup(ResourceKind::StringBundle, static_cast<std::uint16_t>(bundle)))
            if (const auto page = bundleCodePage(*bytes)) return *page;
    return po::kCatalogueCodePage;
}

// A string's last blank separates it from what the tool writes after it; a
// report line keeps its width exactly.
po::Entry entryFor(const po::CatalogueKey& key, std::string_view text, std::string comment, std::uint16_t codePage,
                   bool lastBlankMatters = false, std::optional<std::size_t> width = std::nullopt) {
    // Only the entry's id is converted. Insertion points and marks are worked out from the
    // unconverted text, so that they agree with the width, which is counted in its bytes.
    po::Entry e;
    e.context = po::contextOf(key);
    e.id = utf8(text, codePage);
    if (po::insertionPoints(text)) {
        e.formats.push_back("qt-format");
        comment += "\n%1-%9 are insertion points: keep each one; their order is free.";
    }
    // The marks go last in the comment, on a line of their own, and only when there are any.
    if (const auto marks = po::marksComment(po::marksFor(text, lastBlankMatters, width)); !marks.empty()) comment += "\n" + marks;
    e.extractedComments = std::move(comment);
    return e;
}

// Collects the translator's notes for one string, a line for each property found in the text or
// its id. The block is the id's high byte: 8206 is 0x200E, so block 0x20, the shared menu items.
std::string stringComment(std::uint16_t id, std::string_view text) {
    std::string c = "Bundle " + std::to_string(stringBundleId(id)) + ", slot " + std::to_string(stringSlot(id)) +
                    ". Block " + hexByteLiteral(static_cast<std::uint8_t>(id >> 8u)) + ": " + blockDescription(id).value_or("no window of its own") + ".";
    if (text.find('~') != std::string_view::npos)
        c += "\n\"~\" marks the next letter as the mnemonic: keep exactly one.";
    if (text.find('\t') != std::string_view::npos)
        c += "\nA menu item: after the TAB comes the key that invokes it; keep the TAB.";
    if (isReportLine(id))
        c += "\nA fixed-column report line of " + std::to_string(text.size()) +
             " characters: every blank is part of the layout.";
    c += "\nAt most " + std::to_string(po::kMaxStringText) + " characters.";
    return c;
}

// The division rounds down, so the number of characters is never more than the units hold at
// kCharUnitsAcross each.
std::string roomComment(int units) {
    return std::to_string(units) + " dialog units across, about " + std::to_string(units / kCharUnitsAcross) +
           " characters";
}

// "The font dialog (14592)", from the dialog's block.
std::string dialogName(const DialogTemplate& d) {
    // Dialog 9216 is 0x2400, so block 0x24 gives "The configuration dialog (9216) of the Message
    // Console". Both sources of the name are non-empty, which the access to name[0] relies on.
    std::string name = blockDescription(d.id).value_or("dialog " + std::to_string(d.id));
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string controlComment(const DialogTemplate& d, const DialogControl& c) {
    // Only static text can count as wrapped; if the option has no bit for the kind, the mask is 0
    // and the control counts as unwrapped.
    const bool wrapped = c.kind == ControlKind::StaticText &&
                         (c.style & controlOptionBit(c.kind, "word-wrapped").value_or(0)) != 0;
    std::string s = dialogName(d) + ": " +
                    std::string(controlKindInfo(c.kind)->name) + " " + std::to_string(c.id) + ", " +
                    std::to_string(c.cx) + " by " + std::to_string(c.cy) + " dialog units.";
    // Without a value from textRoom the comment gives only the control's size. For wrapped text
    // the height is divided into whole lines and the room applies to each line.
    if (const auto room = textRoom(c)) {
        if (wrapped)
            s += "\nWord-wrapped: at most " + std::to_string(c.cy / kCharUnitsUp) + " lines of " + roomComment(*room) + ".";
        else
            s += "\nRoom for the text: " + roomComment(*room) + ".";
    }
    if (c.text.find('~') != std::string::npos)
        s += "\n\"~\" marks the next letter as the mnemonic: keep exactly one, and no letter another control of this "
             "dialog marks.";
    return s;
}

}  // namespace

// A linear search by the high byte: id 28928 is 0x7100, and block 0x71 falls in the range 0x70 to
// 0x74. Callers supply their own wording for a block without a description.
std::optional<std::string> blockDescription(std::uint16_t id) {
    const unsigned block = id >> 8u;
    for (const auto& b : kBlocks)
        if (block >= b.first && block <= b.last) return std::string(b.what);
    return std::nullopt;
}

// The result is in rising id order, because bundles and slots are both walked upwards. Empty slots
// are left out, and a bundle whose texts cannot be read is skipped whole without an error.
std::vector<std::pair<std::uint16_t, std::string>> catalogueStrings(const ResourceLookup& lookup) {
    std::vector<std::pair<std::uint16_t, std::string>> out;
    // Bundle numbers start at 1 and each covers 16 ids, so 4096 bundles span all 65536 ids: bundle
    // 513, slot 14 is 16 * 512 + 14 = 8206, and bundle 4096, slot 15 is 65535.
    for (unsigned bundle = 1; bundle <= 4096; ++bundle) {
        const auto bytes = lookup(ResourceKind::StringBundle, static_cast<std::uint16_t>(bundle));
        if (!bytes) continue;
        const auto texts = bundleTexts(*bytes);
        if (!texts) continue;
        for (unsigned slot = 0; slot < kStringsPerBundle; ++slot)
            if (!(*texts)[slot].empty())
                out.emplace_back(static_cast<std::uint16_t>(16u * (bundle - 1u) + slot), std::string((*texts)[slot]));
    }
    return out;
}

// Dialogs come in the order of kCatalogueDialogIds; one that is absent or cannot be read is left
// out silently.
std::vector<DialogTemplate> catalogueDialogs(const ResourceLookup& lookup) {
    std::vector<DialogTemplate> out;
    for (auto id : kCatalogueDialogIds)
        if (const auto bytes = lookup(ResourceKind::Dialog, id))
            if (auto t = readDialogTemplate(*bytes)) out.push_back(std::move(*t));
    return out;
}

// Entries stand in a fixed order: all strings by id, then for each dialog its title followed by
// its controls in template order.
po::Document catalogueTemplate(const ResourceLookup& lookup) {
    po::Document doc;
    doc.setHeaderField("X-Qrx-Source", "catalogue");
    // This page goes into the header and converts the strings. Dialog texts are converted with the
    // page of their own template instead.
    const std::uint16_t page = libraryCodePage(lookup);
    doc.setHeaderField("X-Qrx-Code-Page", std::to_string(page));
    // For strings alone the last blank is marked as significant and a report line's fixed width is
    // passed on; titles and controls take the defaults of entryFor.
    for (const auto& [id, text] : catalogueStrings(lookup))
        doc.entries.push_back(entryFor(po::stringKey(id), text, stringComment(id, text), page, true,
                                       fixedWidth(id, text)));
    for (const auto& d : catalogueDialogs(lookup)) {
        if (!d.title.empty())
            doc.entries.push_back(entryFor(po::dialogTitleKey(d.id), d.title,
                                           dialogName(d) + ": the title.\nRoom in the title bar: " +
                                               roomComment(titleRoom(d)) + ".",
                                           d.codePage));
        // Controls without text and system icons get no entry.
        for (const auto& c : d.controls)
            if (!c.text.empty() && c.kind != ControlKind::SystemIcon)
                doc.entries.push_back(
                    entryFor(po::dialogControlKey(d.id, c.id), c.text, controlComment(d, c), d.codePage));
    }
    return doc;
}

namespace {

// A leading decimal number of `line` and the rest after one blank, or none.
std::optional<std::uint16_t> leadingNumber(std::string_view line, std::string_view& rest) {
    // The number must fit 16 bits and be followed by a blank: "8206 x" gives 8206 with rest "x",
    // while "65536 x" and a bare "8206" give none. On failure rest is left as it was.
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
    if (ec != std::errc() || v > 0xFFFF || p == line.data() + line.size() || *p != ' ') return std::nullopt;
    rest = line.substr(static_cast<std::size_t>(p - line.data()) + 1);
    return static_cast<std::uint16_t>(v);
}

// A folder that is missing or cannot be opened gives an empty list, as ec takes the error.
// Directory order is unspecified, so the sort makes the scan order repeatable.
std::vector<std::filesystem::path> textFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec))
        if (f.path().extension() == ".txt") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Reads the files line by line without checking their syntax: lines that match no expected form
// are ignored. Line numbers start at 1.
SourceReferences resourceReferences(const std::string& directory) {
    SourceReferences refs;
    const std::filesystem::path root(directory);
    for (const auto& file : textFiles(root / "strings")) {
        std::ifstream in(file);
        std::size_t lineNo = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNo;
            std::string_view rest;
            // The quote right after the blank marks a string's own line; other lines that merely
            // begin with a number are passed over.
            if (const auto id = leadingNumber(line, rest); id && rest.starts_with("\""))
                refs.emplace(po::stringKey(*id), std::pair{file.string(), lineNo});
        }
    }
    for (const auto& file : textFiles(root / "dialogs")) {
        std::ifstream in(file);
        std::size_t lineNo = 0;
        // Reset for each file, so title and control lines before the first "dialog" line have no
        // owner and are ignored.
        std::optional<std::uint16_t> dialog;
        for (std::string line; std::getline(in, line);) {
            ++lineNo;
            std::string_view rest;
            std::string_view view = line;
            if (view.starts_with("dialog ")) {
                // The added blank lets a line that ends right after the number pass leadingNumber.
                // rest then views a temporary string and must not be read afterwards. A bad number
                // clears dialog, so the lines below it are ignored until the next "dialog" line.
                dialog = leadingNumber(std::string(view.substr(7)) + " ", rest);
            } else if (dialog && view.starts_with("title ")) {
                refs.emplace(po::dialogTitleKey(*dialog), std::pair{file.string(), lineNo});
            } else if (dialog && view.starts_with("control ")) {
                // Drops "control " and then the word after it to reach the id: "control word 9234
                // ..." gives 9234. The id needs a blank after it here, as none is added.
                view.remove_prefix(8);
                const auto space = view.find(' ');
                if (space == std::string_view::npos) continue;
                if (const auto id = leadingNumber(view.substr(space + 1), rest))
                    refs.emplace(po::dialogControlKey(*dialog, *id), std::pair{file.string(), lineNo});
            }
        }
    }
    return refs;
}

// Changes the template in place. Entries whose context does not parse, or whose key has no
// reference, stay as they are; a second call with the same references would append them again.
void addReferences(po::Document& catalogueTemplate, const SourceReferences& references) {
    for (auto& e : catalogueTemplate.entries)
        if (const auto key = po::parseContext(e.context))
            if (const auto it = references.find(*key); it != references.end()) e.references.push_back(it->second);
}

}  // namespace qrx::tool
