// The menu and the accelerator table: resources/menu_ID.txt and
// resources/accelerators_ID.txt compiled into their stored forms.
//   menu ID / code-page 437                      (no items: the one form known)
//   accelerators ID / code-page 437 / entry 0xKEY FLAG... COMMAND
#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "resources/menu_accel.h"
#include "tools/resgen/resgen.h"

namespace qrx::resgen {

namespace {

// The code turns menu and accelerator text files into CompiledResource entries.
// compileMenusAndAccelerators lists the directory, sorts the paths and picks a compiler by file
// name prefix. Each compiler feeds eachLine a callback that checks one split line, fills local
// state and returns a message to stop or nothing to go on. The id and code-page lines may stand
// anywhere in the file, so their presence is tested only after the last line. The first error ends
// the run, and resources appended before it stay in out.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The whole string must be a number from 0 to 65535, in decimal or after a lower-case "0x".
// from_chars takes no sign and reports overflow, so "-1" and "65536" give nothing. A bare "0x" is
// tried as decimal, stops at the x and is refused too.
std::optional<std::uint16_t> number(const std::string& s) {
    const bool isHex = s.size() > 2 && s.compare(0, 2, "0x") == 0;
    const char* first = s.data() + (isHex ? 2 : 0);
    std::uint16_t v = 0;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), v, isHex ? 16 : 10);
    if (ec != std::errc{} || end != s.data() + s.size() || first == end) return std::nullopt;
    return v;
}

// Calls onLine(words, where) for every non-comment line; false with error
// set when the file cannot be read or onLine sets an error.
template <typename F>
bool eachLine(const std::filesystem::path& file, std::string& error, F onLine) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        auto w = words(line);
        // A line of blanks alone, or just the carriage return of a CRLF file, has no words.
        // Skipping it here lets the callbacks read w[0] unchecked.
        if (w.empty()) continue;
        const std::string where = file.string() + ":" + std::to_string(n) + ": ";
        if (auto e = onLine(w)) {
            error = where + *e;
            return false;
        }
    }
    return true;
}

// The id from the file name's suffix ("menu_2.txt" gives 2), checked against
// the id line.
std::optional<std::uint16_t> fileId(const std::filesystem::path& file, const std::string& prefix) {
    // The stem must begin with the prefix, which the caller has tested before choosing the
    // compiler.
    return number(file.stem().string().substr(prefix.size()));
}

bool compileMenu(const std::filesystem::path& file, std::vector<CompiledResource>& out, std::string& error) {
    std::optional<std::uint16_t> id;
    bool codePage = false;
    MenuTemplate menu;
    if (!eachLine(file, error, [&](const std::vector<std::string>& w) -> std::optional<std::string> {
            // Requiring id to be unset makes a second menu line fall through to the last branch
            // and be refused as not a menu line.
            if (w[0] == "menu" && w.size() == 2 && !id) {
                id = number(w[1]);
                // The test of id comes first because two empty optionals compare equal: an
                // unreadable number in both the line and the file name would otherwise match.
                if (!id || id != fileId(file, "menu_")) return "the menu id must match the file name";
            } else if (w[0] == "code-page" && w.size() == 2 && !codePage) {
                if (w[1] != "437") return "the menu records code page 437";
                codePage = true;
            } else if (w[0] == "item") {
                return "menu items have no stored form here; the library's menu is empty";
            } else {
                return "not a menu line";
            }
            return std::nullopt;
        }))
        return false;
    if (!id || !codePage) {
        error = file.string() + ": needs a \"menu ID\" and a \"code-page 437\" line";
        return false;
    }
    out.push_back({ResourceKind::Menu, *id, encodeMenuTemplate(menu)});
    return true;
}

bool compileAccelerators(const std::filesystem::path& file, std::vector<CompiledResource>& out,
                         std::string& error) {
    std::optional<std::uint16_t> id;
    bool codePage = false;
    AcceleratorTable table;
    if (!eachLine(file, error, [&](const std::vector<std::string>& w) -> std::optional<std::string> {
            if (w[0] == "accelerators" && w.size() == 2 && !id) {
                id = number(w[1]);
                if (!id || id != fileId(file, "accelerators_")) return "the table id must match the file name";
            } else if (w[0] == "code-page" && w.size() == 2 && !codePage) {
                if (w[1] != "437") return "the table records code page 437";
                codePage = true;
            } else if (w[0] == "entry" && w.size() >= 4) {
                Accelerator a;
                const auto key = number(w[1]);
                const auto command = number(w.back());
                if (!key || !command) return "expected entry KEY FLAG... COMMAND";
                a.key = *key;
                a.command = *command;
                for (std::size_t i = 2; i + 1 < w.size(); ++i) {
                    if (w[i] != "virtual-key") return "\"" + w[i] + "\" is not a flag this table knows (virtual-key)";
                    a.flags |= kAccelVirtualKey;
                }
                table.entries.push_back(a);
            } else {
                return "not an accelerator table line";
            }
            return std::nullopt;
        }))
        return false;
    if (!id || !codePage) {
        error = file.string() + ": needs an \"accelerators ID\" and a \"code-page 437\" line";
        return false;
    }
    // Entries are encoded in file order. An empty result is reported as too many entries, and
    // nothing is appended for this file.
    auto bytes = encodeAcceleratorTable(table);
    if (!bytes) {
        error = file.string() + ": too many entries";
        return false;
    }
    out.push_back({ResourceKind::AcceleratorTable, *id, std::move(*bytes)});
    return true;
}

}  // namespace

bool compileMenusAndAccelerators(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                                 std::string& error) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(resourceDir, ec))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    // A directory that cannot be opened yields an empty range, so the loop above does nothing and
    // the failure shows up only here.
    if (ec) {
        error = resourceDir.string() + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorting fixes both the output order and which error is met
    // first. The order is by text, so menu_10 comes before menu_2.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string name = file.stem().string();
        // rfind with position 0 looks only at the start of the name. A .txt file with neither
        // prefix is passed over without an error.
        if (name.rfind("menu_", 0) == 0) {
            if (!compileMenu(file, out, error)) return false;
        } else if (name.rfind("accelerators_", 0) == 0) {
            if (!compileAccelerators(file, out, error)) return false;
        }
    }
    return true;
}

}  // namespace qrx::resgen
