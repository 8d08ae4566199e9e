// qrxnl dialog, draw, menu, accelerators and resource: the library's
// dialog templates, menu and accelerator table, fetched as a tool fetches
// them: through the module handle in NlModuleHandle.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "frame/far_access.h"
#include "resources/dialog_template.h"
#include "resources/menu_accel.h"
#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "tools/qrxnl/commands.h"
#include "tools/po/catalogue_translation.h"
#include "tools/po/po_file.h"
#include "tools/qrxnl/dialog_fit.h"
#include "tools/qrxnl/dialog_svg.h"
#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

namespace {

// The print and draw functions below return one of these statuses or 0, having written their
// messages to standard error. The callbacks registered at the end hand that status to
// finishStandardOutput and end the process with the result. Between the two, a command opens a
// Library, fetches a resource's bytes by kind and id, decodes them into a template or table, and
// turns that into text or SVG. The view functions only build strings, so a resource is decoded in
// full before any of its view is written.
constexpr int kExitAbsent = exit_status::kNotFound;  // no such resource
constexpr int kExitMalformed = exit_status::kMalformed;
constexpr int kExitOther = exit_status::kFailure;
constexpr int kExitUsage = exit_status::kUsage;
// The ids that --all walks, in this order, for both dialog and draw. A single id given by the user
// is not checked against this list; it is looked up in the library directly.
constexpr std::uint16_t kDialogIds[] = {8960, 9216, 10496, 12288, 12544, 14592,
                                        16896, 17664, 18176, 18432, 21504, 21760};

// A session with the library loaded and the handle it published.
struct Library {
    // Owns the loaded library, which makes a Library movable but not copyable. The handle means
    // something only together with this session.
    std::unique_ptr<Session> session;
    std::uint16_t handle = 0;

    // Gives nullopt when there is no such resource. The span does not own its bytes, so callers
    // keep the Library alive until they have finished decoding or dumping them.
    std::optional<std::span<const std::uint8_t>> resource(ResourceKind kind, std::uint16_t id) {
        return session->process().resource(handle, static_cast<std::uint16_t>(kind), id);
    }
};

std::optional<Library> openLibrary() {
    Library lib;
    // The handle is an output argument, filled in while the session opens. On a null session
    // callers return kExitOther and add no message of their own.
    lib.session = Session::openForResources(lib.handle);
    if (!lib.session) return std::nullopt;
    return lib;
}

// The result includes the surrounding quotes, so an empty text gives two characters and a"b gives
// six. The column widths in dialogTable are measured on this form, not on the raw text. Other
// bytes pass through unchanged, in the template's own code page.
std::string escapedText(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\t') out += "\\t";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// An empty list gives "-", so a control without named options still shows something in its column.
std::string join(const std::vector<std::string_view>& words) {
    std::string out;
    for (auto w : words) out += (out.empty() ? "" : " ") + std::string(w);
    return out.empty() ? "-" : out;
}

// Widens but never shortens: text already at or over the width comes back whole. With right set
// the blanks go in front, so "id" in 5 columns becomes three blanks and "id".
std::string pad(std::string s, std::size_t width, bool right = false) {
    if (s.size() >= width) return s;
    return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

// Works in two passes over the controls, the first measuring the columns and the second writing
// the rows, because the heading line needs the final widths before any row is written.
std::string dialogTable(const DialogTemplate& t) {
    std::ostringstream out;
    out << "dialog " << t.id << "  title " << escapedText(t.title) << "  x " << t.x << "  y " << t.y << "  cx " << t.cx
        << "  cy " << t.cy << "  " << (t.createdVisible() ? "visible" : "hidden") << "  frame style "
        << hex32(t.frameStyle) << "  creation word " << hex32(t.creationWord) << "  code page " << t.codePage << "  "
        << t.controls.size() << " controls\n";
    // Columns as wide as their longest entry, the text capped so that one
    // long explanation does not push every row across the screen.
    std::size_t kindW = 4, textW = 4, optW = 7;
    for (const auto& c : t.controls) {
        kindW = std::max(kindW, controlKindInfo(c.kind)->name.size());
        // The cap applies to the escaped text with its quotes. A text of 12 such characters asks
        // for 12 columns, one of 80 asks for 30.
        textW = std::max(textW, std::min<std::size_t>(escapedText(c.text).size(), 30));
        optW = std::max(optW, join(controlOptionNames(c.kind, c.style)).size());
    }
    out << pad("kind", kindW) << "  " << pad("id", 5, true) << "  " << pad("text", textW) << "  " << pad("x", 4, true)
        << " " << pad("y", 4, true) << " " << pad("cx", 4, true) << " " << pad("cy", 4, true) << "  "
        << pad("options", optW) << "  style\n";
    for (const auto& c : t.controls) {
        std::string text = escapedText(c.text);
        // A text can be longer than the column only when the cap of 30 took effect, so textW is 30
        // here and the subtraction below cannot go under zero. The cut keeps 26 characters and
        // adds three dots and a closing quote, 30 again.
        const bool cut = text.size() > textW;
        if (cut) text = text.substr(0, textW - 4) + "...\"";
        out << pad(std::string(controlKindInfo(c.kind)->name), kindW) << "  " << pad(std::to_string(c.id), 5, true)
            << "  " << pad(text, textW) << "  " << pad(std::to_string(c.x), 4, true) << " "
            << pad(std::to_string(c.y), 4, true) << " " << pad(std::to_string(c.cx), 4, true) << " "
            << pad(std::to_string(c.cy), 4, true) << "  " << pad(join(controlOptionNames(c.kind, c.style)), optW)
            << "  " << hex32(c.style);
        // Style bits that unexplainedStyleBits reports are shown beside the full style word; a
        // zero result adds nothing to the row.
        if (const auto extra = unexplainedStyleBits(c.kind, c.style)) out << "  (unexplained bits " << hex32(extra) << ")";
        out << '\n';
        // The full text follows on a line of its own, starting under the text column: the kind
        // column, two blanks, five for the id and two more make kindW + 9.
        if (cut) out << std::string(kindW + 9, ' ') << escapedText(c.text) << '\n';
    }
    return out.str();
}

// Sixteen bytes a row: offset, hex values, then the printable ASCII with a dot for every other
// byte. An empty span gives an empty string.
std::string hexDump(std::span<const std::uint8_t> bytes) {
    std::ostringstream out;
    char buf[24];
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        std::snprintf(buf, sizeof buf, "%04zX ", at);
        out << buf;
        std::string ascii;
        for (std::size_t i = at; i < at + 16; ++i) {
            if (i < bytes.size()) {
                std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
                out << buf;
                ascii += bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
            } else {
                // Past the end of the data, three blanks stand for each missing " XX", so the
                // ASCII column of a short last row stays aligned with the rows above.
                out << "   ";
            }
        }
        out << "  " << ascii << '\n';
    }
    return out.str();
}

std::string menuView(const MenuTemplate& m) {
    std::ostringstream out;
    out << "menu 2  code page " << m.codePage << "  header word " << m.headerWord << "  " << m.itemCount
        << " items\n";
    // The library's one menu is empty by design; say so rather than leave
    // "0 items" looking like a reading fault.
    if (m.itemCount == 0) out << "(the library stores menu 2 with no items: its 10-byte template is the header alone)\n";
    return out.str();
}

std::string acceleratorView(const AcceleratorTable& t, std::uint16_t id) {
    std::ostringstream out;
    out << "accelerator table " << id << "  code page " << t.codePage << "  " << t.entries.size() << " entries\n";
    out << "entry  flags   key   kind         modifiers  command\n";
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
        const auto& e = t.entries[i];
        char buf[96];
        // The flag decides how the key value is to be read, as a virtual key or as a character.
        // The "(F5)" note therefore needs both the flag and the value; the same value in a
        // character entry gets no note.
        const bool virtualKey = (e.flags & kAccelVirtualKey) != 0;
        const bool otherBits = (e.flags & ~kAccelVirtualKey) != 0;
        // Entries are numbered from 1 for the reader, while the index runs from 0.
        std::snprintf(buf, sizeof buf, "%5zu  0x%04X  0x%02X  %-11s  %-9s  %u%s\n", i + 1, e.flags, e.key,
                      virtualKey ? "virtual-key" : "character", otherBits ? "(other)" : "none", e.command,
                      virtualKey && e.key == kVirtualKeyF5 ? "  (F5)" : "");
        out << buf;
    }
    return out.str();
}

std::string bundleView(std::span<const std::uint8_t> bytes, std::uint16_t bundle) {
    const auto texts = bundleTexts(bytes);
    // An empty string is the sign of a bundle that could not be decoded; printResource turns it
    // into the malformed status.
    if (!texts) return {};
    std::ostringstream out;
    // A bundle holds sixteen consecutive string ids, and bundles count from 1: bundle 1 covers ids
    // 0-15, and bundle 561 covers 16 * 560 = 8960 up to 8975.
    out << "string bundle " << bundle << "  ids " << 16u * (bundle - 1u) << "-" << 16u * bundle - 1u
        << "  code page " << kStringCodePage << "\n";
    for (unsigned slot = 0; slot < kStringsPerBundle; ++slot)
        out << pad(std::to_string(slot), 4, true) << "  " << pad(std::to_string(16u * (bundle - 1u) + slot), 5, true)
            << "  " << ((*texts)[slot].empty() ? "(empty)" : escapedText((*texts)[slot])) << '\n';
    return out.str();
}

// Turns the arguments into a list of ids, then fetches, decodes and prints each. With --all the
// first failure stops the loop, and the tables already printed stay in the output.
int printDialogs(std::optional<unsigned> id, bool all) {
    if (all == id.has_value()) {
        std::fprintf(stderr, "qrxnl: give a dialog id or --all\n");
        return kExitUsage;
    }
    auto lib = openLibrary();
    if (!lib) return kExitOther;
    std::vector<std::uint16_t> ids;
    if (all) ids.assign(std::begin(kDialogIds), std::end(kDialogIds));
    else if (*id > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: dialog ids run from 0 to 65535\n");
        return kExitUsage;
    } else {
        ids.push_back(static_cast<std::uint16_t>(*id));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto bytes = lib->resource(ResourceKind::Dialog, ids[i]);
        if (!bytes) {
            std::fprintf(stderr, "qrxnl: the library has no dialog %u\n", ids[i]);
            return kExitAbsent;
        }
        std::string why;
        const auto t = readDialogTemplate(*bytes, &why);
        if (!t) {
            std::fprintf(stderr, "qrxnl: dialog %u is malformed: %s\n", ids[i], why.c_str());
            return kExitMalformed;
        }
        std::cout << (i ? "\n" : "") << dialogTable(*t);
    }
    return 0;
}

// Fetches resource `id` of `kind`, decodes it with `read` and prints what
// `view` makes of it; `what` names it in the messages.
template <class Read, class View>
int printResource(ResourceKind kind, std::uint16_t id, const char* what, Read read, View view) {
    // Both read and view are passed in by the caller; read must return something that can be
    // tested and dereferenced, like an optional, and view runs only on a successful result.
    auto lib = openLibrary();
    if (!lib) return kExitOther;
    const auto bytes = lib->resource(kind, id);
    if (!bytes) {
        std::fprintf(stderr, "qrxnl: the library has no %s %u\n", what, id);
        return kExitAbsent;
    }
    const auto decoded = read(*bytes);
    if (!decoded) {
        std::fprintf(stderr, "qrxnl: %s %u is malformed\n", what, id);
        return kExitMalformed;
    }
    std::cout << view(*decoded);
    return 0;
}

int printMenu() {
    // The id is fixed because the menu command takes no arguments; other menu ids are reached
    // through the resource command.
    return printResource(ResourceKind::Menu, 2, "menu", [](auto b) { return readMenuTemplate(b); },
                         [](const auto& m) { return menuView(m); });
}

int printAccelerators() {
    return printResource(ResourceKind::AcceleratorTable, 2, "accelerator table",
                         [](auto b) { return readAcceleratorTable(b); },
                         [](const auto& t) { return acceleratorView(t, 2); });
}

struct ResourceArgs {
    std::string kind;
    unsigned id = 0;
    bool hex = false;
};

int printResource(const ResourceArgs& args) {
    if (args.id > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: resource ids run from 0 to 65535\n");
        return kExitUsage;
    }
    // Narrowed only after the range check, as the cast would otherwise wrap a larger id onto
    // another resource.
    const std::uint16_t id = static_cast<std::uint16_t>(args.id);
    // The last arm takes every word not named before it. That is right because the IsMember check
    // at registration lets just four words through, so a new kind has to be added in both places.
    const ResourceKind kind = args.kind == "string-bundle" ? ResourceKind::StringBundle
                              : args.kind == "dialog"      ? ResourceKind::Dialog
                              : args.kind == "menu"        ? ResourceKind::Menu
                                                           : ResourceKind::AcceleratorTable;
    auto lib = openLibrary();
    if (!lib) return kExitOther;
    const auto bytes = lib->resource(kind, id);
    if (!bytes) {
        std::fprintf(stderr, "qrxnl: the library has no %s %u\n", args.kind.c_str(), id);
        return kExitAbsent;
    }
    // The dump comes before any decoding, so --hex succeeds on a malformed resource too, which is
    // what the message further down points the user to.
    if (args.hex) {
        std::cout << args.kind << " " << id << ": " << bytes->size() << " bytes\n" << hexDump(*bytes);
        return 0;
    }
    // Each decoder that fails leaves this empty, and each view starts with a heading line, so
    // empty means malformed and nothing else. A new view has to keep writing some text even for a
    // resource with no entries.
    std::string view;
    switch (kind) {
        case ResourceKind::StringBundle: view = bundleView(*bytes, id); break;
        case ResourceKind::Dialog:
            if (auto t = readDialogTemplate(*bytes)) view = dialogTable(*t);
            break;
        case ResourceKind::Menu:
            if (auto m = readMenuTemplate(*bytes)) view = menuView(*m);
            break;
        case ResourceKind::AcceleratorTable:
            if (auto t = readAcceleratorTable(*bytes)) view = acceleratorView(*t, id);
            break;
    }
    if (view.empty()) {
        std::fprintf(stderr, "qrxnl: %s %u is malformed; --hex shows its bytes\n", args.kind.c_str(), id);
        return kExitMalformed;
    }
    std::cout << view;
    return 0;
}

// Reports a failure itself, so callers only need to pick the exit status. The name "-" gets no
// special handling here and goes on to writeOutput as given.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::string why;
    if (writeOutput(path.string(), text, why)) return true;
    std::fprintf(stderr, "qrxnl: cannot write %s\n", why.c_str());
    return false;
}

struct DrawArgs {
    std::optional<unsigned> id;
    bool all = false;
    std::string output;
    std::string po;  // a translated catalogue PO, or empty
};

// The translation --po names, or none with the reason on standard error.
std::optional<po::CatalogueTranslation> readDrawTranslation(const std::string& path, int& status) {
    // Problems are printed whether or not a document came back, so a file that is read
    // successfully can still produce messages. Only a missing document stops the command.
    std::vector<po::Problem> problems;
    const auto document = po::read(path, problems);
    for (const auto& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
    if (!document) {
        // A path that exists but gave no document counts as malformed, otherwise as absent.
        // Passing ec keeps exists from throwing; an error there counts as absent. The status is
        // written only on the paths that return nullopt.
        std::error_code ec;
        status = std::filesystem::exists(path, ec) ? kExitMalformed : kExitAbsent;
        return std::nullopt;
    }
    if (document->headerField("X-Qrx-Source") != "catalogue") {
        std::fprintf(stderr, "qrxnl: %s: not a catalogue PO (no \"X-Qrx-Source: catalogue\" in its header)\n",
                     path.c_str());
        status = kExitMalformed;
        return std::nullopt;
    }
    // An entry that cannot be used keeps the original text; say which.
    std::vector<std::string> findings;
    auto translation = po::readCatalogueTranslation(*document, findings);
    for (const auto& f : findings) std::fprintf(stderr, "qrxnl: %s: %s\n", path.c_str(), f.c_str());
    return translation;
}

// The arguments are checked first, then the PO file is read, and only then is the library opened
// and the output directory made, so a usage or PO error leaves nothing on disk.
int drawDialogs(const DrawArgs& args) {
    if (args.all == args.id.has_value()) {
        std::fprintf(stderr, "qrxnl: give a dialog id or --all\n");
        return kExitUsage;
    }
    if (args.all && args.output == "-") {
        std::fprintf(stderr, "qrxnl: --all writes one file per dialog into a directory; - names none\n");
        return kExitUsage;
    }
    if (args.id && *args.id > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: dialog ids run from 0 to 65535\n");
        return kExitUsage;
    }
    std::optional<po::CatalogueTranslation> translation;
    if (!args.po.empty()) {
        int status = 0;
        translation = readDrawTranslation(args.po, status);
        if (!translation) return status;
    }
    auto lib = openLibrary();
    if (!lib) return kExitOther;
    std::vector<std::uint16_t> ids;
    if (args.all) {
        ids.assign(std::begin(kDialogIds), std::end(kDialogIds));
        std::error_code ec;
        // A directory that is already there is not an error, so a second run into the same place
        // works. Missing parent directories are made as well.
        std::filesystem::create_directories(args.output, ec);
        if (ec) {
            std::fprintf(stderr, "qrxnl: cannot make %s\n", systemError(args.output, ec.value()).c_str());
            return kExitOther;
        }
    } else {
        ids.push_back(static_cast<std::uint16_t>(*args.id));
    }
    for (auto id : ids) {
        const auto bytes = lib->resource(ResourceKind::Dialog, id);
        if (!bytes) {
            std::fprintf(stderr, "qrxnl: the library has no dialog %u\n", id);
            return kExitAbsent;
        }
        std::string why;
        // Not const, unlike in printDialogs, because translateDialog replaces the texts in this
        // decoded copy.
        auto t = readDialogTemplate(*bytes, &why);
        if (!t) {
            std::fprintf(stderr, "qrxnl: dialog %u is malformed: %s\n", id, why.c_str());
            return kExitMalformed;
        }
        // Stays empty without a translation, so a plain drawing has no red outlines: the fit is
        // measured only for translated texts.
        std::vector<UnfitText> unfit;
        if (translation) {
            std::set<po::CatalogueKey> used;
            std::vector<std::string> findings;
            po::translateDialog(*t, *translation, used, findings);
            for (const auto& f : findings) std::fprintf(stderr, "qrxnl: %s: %s\n", args.po.c_str(), f.c_str());
            // Has to follow translateDialog, since it measures the texts the template holds now. A
            // text that does not fit is reported and outlined, but the drawing is still written
            // and the exit status stays unchanged.
            unfit = unfitTexts(*t);
            for (const auto& u : unfit)
                std::fprintf(stderr, "qrxnl: dialog %u %s: does not fit: %s\n", id,
                             u.title ? "title" : ("control " + std::to_string(u.control)).c_str(), u.why.c_str());
        }
        // With --all and the output "out", dialog 8960 goes to out/8960.svg; for a single dialog
        // the output is the file name itself.
        const auto path = args.all ? std::filesystem::path(args.output) / (std::to_string(id) + ".svg")
                                   : std::filesystem::path(args.output);
        // Files are written one by one inside the loop, so when a later dialog fails the pictures
        // finished before it remain.
        if (!writeFile(path, dialogSvg(*t, unfit))) return kExitOther;
    }
    return 0;
}

}  // namespace

// The same for every command that shows a resource.
constexpr const char* kResourceStatuses =
    "Exit status: 0 shown, 1 the library has no such resource, 2 the resource is malformed, 3 another\n"
    "failure (a failed write among them), 64 usage.";

void addDialogCommands(CLI::App& app) {
    {
        // The options keep references to these values and fill them in during parsing, after this
        // function has returned. The callback's copy of each shared pointer keeps them alive until
        // then.
        auto id = std::make_shared<std::optional<unsigned>>();
        auto all = std::make_shared<bool>(false);
        CLI::App* cmd = app.add_subcommand("dialog", "Show a dialog template: its frame, then one row per control");
        cmd->add_option("id", *id, "The dialog id (8960, 9216, ...)");
        cmd->add_flag("--all", *all, "Every dialog template");
        cmd->footer(kResourceStatuses);
        // The print function finishes first, closing its session on return, then
        // finishStandardOutput settles the status, and std::exit ends the process. Control does
        // not come back to the parser, so runCommandLine's success return is not reached after
        // this command.
        cmd->callback([id, all] { std::exit(finishStandardOutput(printDialogs(*id, *all))); });
    }
    {
        auto args = std::make_shared<DrawArgs>();
        CLI::App* cmd = app.add_subcommand("draw", "Draw a dialog template as an SVG picture");
        cmd->add_option("id", args->id, "The dialog id");
        cmd->add_flag("--all", args->all, "Every dialog, as DIR/ID.svg");
        cmd->add_option("--po", args->po,
                        "Draw the texts of this translated catalogue PO, outlining in red each that does not fit "
                        "(listed on standard error)");
        // Being required, a missing -o is a parse error, which runCommandLine reports with the
        // usage status before drawDialogs runs.
        cmd->add_option("-o,--output", args->output, "FILE.svg for one dialog (- for standard output), DIR with --all")->required();
        cmd->footer(kResourceStatuses);
        cmd->callback([args] { std::exit(finishStandardOutput(drawDialogs(*args))); });
    }
    app.add_subcommand("menu", "Show menu 2 (stored with no items)")
        ->footer(kResourceStatuses)
        ->callback([] { std::exit(finishStandardOutput(printMenu())); });
    app.add_subcommand("accelerators", "Show accelerator table 2")
        ->footer(kResourceStatuses)
        ->callback([] { std::exit(finishStandardOutput(printAccelerators())); });
    {
        auto args = std::make_shared<ResourceArgs>();
        CLI::App* cmd = app.add_subcommand("resource", "Show any resource of the library, decoded or as bytes");
        // A word outside the set fails during parsing, so printResource can map the kind without
        // an error case of its own.
        cmd->add_option("kind", args->kind, "string-bundle, dialog, menu or accelerators")
            ->required()
            ->check(CLI::IsMember({"string-bundle", "dialog", "menu", "accelerators"}));
        // Whole-number division: strings 8960 to 8975 all give 8960 / 16 + 1 = 561.
        cmd->add_option("id", args->id, "The resource id (a string bundle: string id / 16 + 1)")->required();
        cmd->add_flag("--hex", args->hex, "The stored bytes as a hex dump");
        cmd->footer(kResourceStatuses);
        cmd->callback([args] { std::exit(finishStandardOutput(printResource(*args))); });
    }
}

}  // namespace qrx::tool
