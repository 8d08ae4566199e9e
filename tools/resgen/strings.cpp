// The string catalogue: resources/strings/*.txt compiled into string
// bundles. A line is `ID "TEXT"` (escapes \t \" \\), a comment starting with
// '#', or blank. Bundle b holds ids 16(b-1) to 16b-1; only bundles with at
// least one text are emitted.
#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "resources/string_bundle.h"
#include "tools/resgen/resgen.h"

namespace qrx::resgen {

namespace {

// With the NUL that makes 255, the most one byte can hold.
constexpr std::size_t kMaxText = 254;  // the length byte counts the NUL too

struct Located {
    std::string text;
    std::string where;  // file:line, for a duplicate's message
};

// A TAB may stand in the file raw as well as escaped. Bytes from 0x7F up are refused, so the
// original texts are plain ASCII.
bool isTextByte(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); }

// Parses one data line into id and text; returns an error message or none.
std::optional<std::string> parseLine(const std::string& line, unsigned long& id, std::string& text) {
    std::size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    // Five digits at most keeps stoul from overflowing. Leading zeros count as digits: 00012 is id
    // 12, while 000012 is refused.
    if (i == 0 || i > 5) return "expected a decimal string id at the start of the line";
    id = std::stoul(line.substr(0, i));
    if (id > 0xFFFF) return "string id " + line.substr(0, i) + " is above 65535";
    // The length is tested first, so that neither index can run past the end of a line such as
    // "12".
    if (i + 1 >= line.size() || line[i] != ' ' || line[i + 1] != '"')
        return "expected one blank and a double quote after the id";
    text.clear();
    // Starts just past the opening quote. Success is possible only at an unescaped closing quote;
    // running off the end is an error.
    for (std::size_t p = i + 2; p < line.size(); ++p) {
        const auto c = static_cast<unsigned char>(line[p]);
        if (c == '"') {
            // Nothing may follow the closing quote, not even a blank or a comment.
            if (p + 1 != line.size()) return "text after the closing quote";
            if (text.empty()) return "an empty text; leave the id out instead";
            // Measured after unescaping, so \t counts as one character.
            if (text.size() > kMaxText)
                return "the text has " + std::to_string(text.size()) + " characters, more than " +
                       std::to_string(kMaxText);
            return std::nullopt;
        }
        if (c == '\\') {
            // A backslash as the last character leaves the loop and is reported as a missing
            // closing quote.
            if (++p == line.size()) break;
            switch (line[p]) {
                case 't': text += '\t'; break;
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                default: return std::string("unknown escape \\") + line[p];
            }
            continue;
        }
        if (!isTextByte(c)) {
            std::ostringstream msg;
            msg << "byte 0x" << std::hex << static_cast<unsigned>(c)
                << " is not a printable character of the catalogue (0x20-0x7E or \\t)";
            return msg.str();
        }
        text += static_cast<char>(c);
    }
    return "the text has no closing quote";
}

}  // namespace

bool compileStrings(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error) {
    // With no texts set, the other overload keeps the originals and the default code page.
    Translation none;
    return compileStrings(resourceDir, out, error, none);
}

// Works in two stages: all files are parsed into one map, then the map is cut into bundles.
// Nothing is appended to out until every line has been accepted, so a false return leaves it as it
// was.
bool compileStrings(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error, Translation& translation) {
    const auto dir = resourceDir / "strings";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        error = dir.string() + ": no string data directory";
        return false;
    }
    // Sorted, so that the generated tables and any message are the same on
    // every machine.
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());

    std::map<std::uint16_t, Located> texts;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = path.string() + ": cannot be read";
            return false;
        }
        std::string line;
        for (unsigned number = 1; std::getline(in, line); ++number) {
            // The file is read as binary, so the CR of a CRLF line ending is dropped here;
            // otherwise it would count as text after the closing quote.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only a '#' in the first column starts a comment, and a line holding just blanks is
            // not blank: it goes to parseLine and fails.
            if (line.empty() || line[0] == '#') continue;
            const std::string where = path.filename().string() + ":" + std::to_string(number);
            unsigned long id = 0;
            Located entry{{}, where};
            if (auto problem = parseLine(line, id, entry.text)) {
                error = path.string() + ":" + std::to_string(number) + ": " + *problem;
                return false;
            }
            // parseLine has limited the id to 65535, so the cast loses nothing. The map spans all
            // files, and emplace keeps the first entry, whose place the message then names.
            auto [it, inserted] = texts.emplace(static_cast<std::uint16_t>(id), std::move(entry));
            if (!inserted) {
                error = path.string() + ":" + std::to_string(number) + ": string id " + std::to_string(id) +
                        " is already defined at " + it->second.where;
                return false;
            }
        }
    }

    if (translation.texts)
        for (auto& [id, entry] : texts)
            entry.text = po::translatedText(*translation.texts, po::stringKey(id), entry.text, translation.used,
                                            translation.findings);

    // Ids are in ascending order, so each bundle's texts come together.
    for (auto it = texts.begin(); it != texts.end();) {
        // Id 100 gives 100 / 16 + 1 = bundle 7, and 100 % 16 = slot 4.
        const unsigned bundle = it->first / 16u + 1u;
        // The slots are views into the strings held by texts, which must stay unchanged until the
        // bundle is encoded. Ids with no text leave their slots empty.
        std::array<std::string_view, kStringsPerBundle> slots{};
        // This inner loop advances the outer loop's iterator, which is why the outer one has no
        // step of its own.
        for (; it != texts.end() && it->first / 16u + 1u == bundle; ++it) slots[it->first % 16u] = it->second.text;
        out.push_back({ResourceKind::StringBundle, static_cast<std::uint16_t>(bundle),
                       encodeStringBundle(slots, translation.texts ? translation.texts->codePage : kStringCodePage)});
    }
    return true;
}

}  // namespace qrx::resgen
