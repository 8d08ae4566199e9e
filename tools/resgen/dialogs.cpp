// The dialog templates: resources/dialogs/ID.txt compiled into their stored
// form (docs/resources-dialogs.md). A file holds one dialog: the frame lines
//   dialog ID / title "TEXT" / position X Y / size CX CY / created visible|hidden
//   frame-style 0xWORD / creation-word 0xWORD / code-page 437
// then one line per control in creation order:
//   control KIND ID "TEXT" X Y CX CY 0xSTYLE OPTION... (or "-" for none)
// Texts take the escapes \t \" \\. The stated style words are checked
// against the kind and the options, so that the two records of the same
// bits cannot drift apart.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "resources/dialog_template.h"
#include "tools/resgen/resgen.h"

namespace qrx::resgen {

namespace {

// The quotes are dropped from the text but remembered, because they decide what a token may be: a
// title must be quoted, a number must not. An empty quoted text is still a token.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted texts; an error message or none.
std::optional<std::string> tokenize(const std::string& line, std::vector<Token>& out) {
    // The caller reuses one vector for all lines, so the previous line's tokens have to go.
    out.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Token t;
        if (line[i] == '"') {
            t.quoted = true;
            bool closed = false;
            for (++i; i < line.size(); ++i) {
                const auto c = static_cast<unsigned char>(line[i]);
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    // A backslash as the last byte leaves the text unclosed, so it is reported as
                    // a missing closing quote.
                    if (++i == line.size()) break;
                    switch (line[i]) {
                        case 't': t.text += '\t'; break;
                        case '"': t.text += '"'; break;
                        case '\\': t.text += '\\'; break;
                        default: return std::string("unknown escape \\") + line[i];
                    }
                    continue;
                }
                // The byte is compared unsigned, so bytes from 0x80 up count as too large and are
                // refused too.
                if (c != '\t' && (c < 0x20 || c > 0x7E))
                    return "a text byte outside the catalogue's characters (0x20-0x7E or \\t)";
                t.text += static_cast<char>(c);
            }
            if (!closed) return "a text has no closing quote";
            if (i < line.size() && line[i] != ' ') return "text right after a closing quote";
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return std::nullopt;
}

// Accepts a number only if it fills the whole token and fits T. For a 16-bit unsigned T, 65535
// passes while 65536, -1 and 12a give none; a signed T takes -5. A leading plus sign is refused.
template <typename T>
std::optional<T> decimal(const Token& t) {
    if (t.quoted) return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    if (ec != std::errc{} || end != t.text.data() + t.text.size()) return std::nullopt;
    return v;
}

// Takes a lower-case 0x and one to eight hex digits of either case, which is what the limits of 3
// and 10 characters allow, so the value cannot overflow 32 bits: 0x80 gives 128.
std::optional<std::uint32_t> hexWord(const Token& t) {
    if (t.quoted || t.text.size() < 3 || t.text.size() > 10 || t.text.compare(0, 2, "0x") != 0) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(t.text.data() + 2, t.text.data() + t.text.size(), v, 16);
    if (ec != std::errc{} || end != t.text.data() + t.text.size()) return std::nullopt;
    return v;
}

std::string hex(std::uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase;
    // The width holds only for the next output, so it is set after the prefix: 31 prints as
    // 0x0000001F.
    s.width(8);
    s.fill('0');
    s << v;
    return s.str();
}

// A mnemonic is one "~" followed by the letter it marks.
std::optional<std::string> checkMnemonic(const std::string& text) {
    // "~Open" passes, as does a text without a tilde; "Save ~" and "~a~b" do not.
    const auto first = text.find('~');
    if (first == std::string::npos) return std::nullopt;
    if (text.find('~', first + 1) != std::string::npos) return "a text with more than one \"~\"";
    if (first + 1 == text.size() || text[first + 1] == ' ') return "a \"~\" that marks no letter";
    return std::nullopt;
}

// Finds the kind by its exact name in the shared table, so a kind added there is accepted here
// without a change.
std::optional<ControlKind> kindByName(std::string_view name) {
    for (const auto& k : kControlKinds)
        if (k.name == name) return k.kind;
    return std::nullopt;
}

// Reads one data file into a template; an error message (with the line) or none.
std::optional<std::string> parseDialog(const std::filesystem::path& file, DialogTemplate& t) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return file.string() + ": cannot be read";
    // Names of the frame lines met so far. It serves twice: to refuse a repeated line and, after
    // the loop, to find a missing one.
    std::set<std::string> seen;
    std::set<std::uint16_t> ids;
    // Kept apart from the template because it can be checked only against the frame style, and the
    // frame lines may come in any order.
    std::optional<bool> created;
    std::string line;
    std::vector<Token> tok;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file.string() + ":" + std::to_string(number) + ": ";
        // Refused here by name, since otherwise the CR would stick to the last token and give a
        // puzzling error.
        if (!line.empty() && line.back() == '\r') return where + "a CR at the end of the line";
        if (line.empty() || line[0] == '#') continue;
        if (auto e = tokenize(line, tok)) return where + *e;
        if (tok.empty()) continue;
        const std::string& key = tok[0].text;
        if (key != "control" && !seen.insert(key).second) return where + "\"" + key + "\" given twice";
        // Each branch tests the number and form of its values in its own condition, so a known key
        // with bad values falls through to the last branch and is reported as not a dialog line.
        auto want = [&](std::size_t n) { return tok.size() == n; };
        if (key == "dialog" && want(2) && decimal<std::uint16_t>(tok[1])) {
            t.id = *decimal<std::uint16_t>(tok[1]);
            // The name must match the number as printed: dialog 7 belongs in 7.txt, and 007.txt is
            // refused. This also keeps two files in one directory from claiming the same id.
            if (file.stem() != std::to_string(t.id)) return where + "dialog " + tok[1].text + " is not in its own file " + tok[1].text + ".txt";
        } else if (key == "title" && want(2) && tok[1].quoted) {
            if (auto e = checkMnemonic(tok[1].text)) return where + *e;
            t.title = tok[1].text;
        } else if (key == "position" && want(3) && decimal<std::int16_t>(tok[1]) && decimal<std::int16_t>(tok[2])) {
            t.x = *decimal<std::int16_t>(tok[1]);
            t.y = *decimal<std::int16_t>(tok[2]);
        } else if (key == "size" && want(3) && decimal<std::uint16_t>(tok[1]) && decimal<std::uint16_t>(tok[2])) {
            t.cx = *decimal<std::uint16_t>(tok[1]);
            t.cy = *decimal<std::uint16_t>(tok[2]);
        } else if (key == "created" && want(2) && (tok[1].text == "visible" || tok[1].text == "hidden")) {
            created = tok[1].text == "visible";
        } else if (key == "frame-style" && want(2) && hexWord(tok[1])) {
            t.frameStyle = *hexWord(tok[1]);
        } else if (key == "creation-word" && want(2) && hexWord(tok[1])) {
            t.creationWord = *hexWord(tok[1]);
        } else if (key == "code-page" && want(2)) {
            if (tok[1].text != "437") return where + "every template records code page 437";
            t.codePage = 437;
        } else if (key == "control" && tok.size() >= 10) {
            DialogControl c;
            const auto kind = kindByName(tok[1].text);
            if (!kind) return where + "unknown control kind \"" + tok[1].text + "\"";
            c.kind = *kind;
            const auto id = decimal<std::uint16_t>(tok[2]);
            if (!id) return where + "expected a control id 0-65535";
            c.id = *id;
            // Control ids need to be unique within one dialog only; the set starts empty for each
            // file.
            if (!ids.insert(c.id).second) return where + "control id " + tok[2].text + " used twice in the dialog";
            if (!tok[3].quoted) return where + "expected the control's text in quotes";
            if (auto e = checkMnemonic(tok[3].text)) return where + *e;
            c.text = tok[3].text;
            const auto x = decimal<std::int16_t>(tok[4]), y = decimal<std::int16_t>(tok[5]);
            const auto cx = decimal<std::uint16_t>(tok[6]), cy = decimal<std::uint16_t>(tok[7]);
            if (!x || !y || !cx || !cy) return where + "expected x, y (-32768-32767) and cx, cy (0-65535)";
            c.x = *x, c.y = *y, c.cx = *cx, c.cy = *cy;
            const auto style = hexWord(tok[8]);
            if (!style) return where + "expected the style word as 0x followed by hex digits";
            c.style = *style;
            // Rebuilds the style word from its parts: the visible bit, the kind's own bits and
            // then one bit for each option. The stated word must come out exactly equal, so a bit
            // missing on either side is an error.
            std::uint32_t built = kControlVisible | controlKindInfo(c.kind)->kindBits;
            // The dash counts only when it stands alone; beside other options it is looked up as
            // an option name.
            const bool none = tok.size() == 10 && tok[9].text == "-";
            for (std::size_t i = 9; i < tok.size() && !none; ++i) {
                const auto bit = controlOptionBit(c.kind, tok[i].text);
                if (!bit) return where + "\"" + tok[i].text + "\" is not an option of a " + tok[1].text;
                if (built & *bit) return where + "option \"" + tok[i].text + "\" given twice";
                built |= *bit;
            }
            if (built != c.style)
                return where + "the style word " + hex(c.style) + " is not what the kind and options make (" +
                       hex(built) + ")";
            t.controls.push_back(std::move(c));
        } else {
            return where + "not a dialog line: \"" + line + "\"";
        }
    }
    for (const char* key : {"dialog", "title", "position", "size", "created", "frame-style", "creation-word", "code-page"})
        if (!seen.count(key)) return file.string() + ": no \"" + key + "\" line";
    // Reading created is valid here: the loop above has shown that its line was present, and a
    // malformed one would have ended the parse.
    if (*created != t.createdVisible())
        return file.string() + ": \"created\" and the frame style's visible bit (0x80000000) disagree";
    return std::nullopt;
}

}  // namespace

bool compileDialogs(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error) {
    // The other overload takes its translation by reference and may write to it, so it needs a
    // named object, here one that is thrown away.
    Translation none;
    return compileDialogs(resourceDir, out, error, none);
}

// Stops at the first bad file. Templates compiled before it stay in out, so a caller must not use
// out after a false return.
bool compileDialogs(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error, Translation& translation) {
    const auto dir = resourceDir / "dialogs";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        error = dir.string() + ": no dialog data directory";
        return false;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    // A directory lists its files in no fixed order; sorting makes the output the same on each
    // run. The order is that of the path text, so 10.txt comes before 9.txt.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        DialogTemplate t;
        if (auto e = parseDialog(file, t)) {
            error = *e;
            return false;
        }
        // Translation comes before encoding because new texts change the size of the template: one
        // that fits untranslated can exceed 64 KiB afterwards, and the message says which of the
        // two was too large.
        if (translation.texts) po::translateDialog(t, *translation.texts, translation.used, translation.findings);
        auto bytes = encodeDialogTemplate(t);
        if (!bytes) {
            error = file.string() + (translation.texts ? ": the translated template" : ": the template") +
                    " does not fit in 64 KiB";
            return false;
        }
        out.push_back({ResourceKind::Dialog, t.id, std::move(*bytes)});
    }
    return true;
}

}  // namespace qrx::resgen
