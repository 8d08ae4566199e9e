#include "tools/po/po_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "tools/po/gettext_po_library.h"

namespace qrx::po {
namespace {

// The gettext library reports through a handler of plain functions; the
// problems of one call are gathered here. It is thread-local so that two
// threads may read files at once.
thread_local std::vector<Problem>* gathered = nullptr;

// Thrown by the handlers to unwind out of the library. It carries nothing, because the report has
// already gone through gather() when it is thrown.
struct FatalProblem {};

// Appends one report to the current list. Warnings are dropped here because read() and format()
// treat a gathered problem as failure, so a mere warning would otherwise reject the file.
void gather(int severity, const char* file, std::size_t line, const char* text) {
    if (severity == PO_SEVERITY_WARNING || gathered == nullptr) return;
    Problem p;
    p.file = file ? file : "";
    // The library passes (size_t)-1 when it knows no line; a Problem uses 0 for that.
    p.line = line == static_cast<std::size_t>(-1) ? 0 : line;
    p.text = text ? text : "";
    while (!p.text.empty() && p.text.back() == '\n') p.text.pop_back();
    gathered->push_back(std::move(p));
}

void onError(int severity, po_message_t, const char* file, std::size_t line, std::size_t, int,
             const char* text) {
    gather(severity, file, line, text);
    // A fatal report must not return to the library.
    if (severity == PO_SEVERITY_FATAL_ERROR) throw FatalProblem{};
}

// A report about two places, such as a message and its earlier duplicate, becomes two problems in
// the order given. Both are gathered before a fatal one unwinds.
void onError2(int severity, po_message_t, const char* file1, std::size_t line1, std::size_t, int,
              const char* text1, po_message_t, const char* file2, std::size_t line2, std::size_t, int,
              const char* text2) {
    gather(severity, file1, line1, text1);
    gather(severity, file2, line2, text2);
    if (severity == PO_SEVERITY_FATAL_ERROR) throw FatalProblem{};
}

const po_xerror_handler handler{onError, onError2};

struct FileDeleter {
    void operator()(po_file_t f) const { gettextPo().po_file_free(f); }
};
using File = std::unique_ptr<std::remove_pointer_t<po_file_t>, FileDeleter>;

struct IteratorDeleter {
    void operator()(po_message_iterator_t i) const { gettextPo().po_message_iterator_free(i); }
};
using Iterator = std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, IteratorDeleter>;

// A std::string cannot be built from a null pointer, which the library returns for a missing
// context. Missing and empty therefore become the same in an Entry.
std::string text(const char* s) { return s ? s : ""; }

// Comment texts come back with a line feed after each line.
std::string commentLines(const char* s) {
    std::string t = text(s);
    // Only one line feed is taken off: "a\nb\n" gives "a\nb", and "a\n\n" keeps its blank last
    // line as "a\n". withLineFeeds() puts the one back when writing.
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

std::vector<std::string> formatsOf(po_message_t m) {
    const GettextPo& po = gettextPo();
    std::vector<std::string> set;
    for (const char* const* f = po.po_format_list(); *f; ++f)
        if (po.po_message_is_format(m, *f)) set.emplace_back(*f);
    return set;
}

Entry entryOf(po_message_t m) {
    const GettextPo& po = gettextPo();
    Entry e;
    e.context = text(po.po_message_msgctxt(m));
    e.id = text(po.po_message_msgid(m));
    e.translation = text(po.po_message_msgstr(m));
    e.translatorComments = commentLines(po.po_message_comments(m));
    e.extractedComments = commentLines(po.po_message_extracted_comments(m));
    e.formats = formatsOf(m);
    e.fuzzy = po.po_message_is_fuzzy(m) != 0;
    e.obsolete = po.po_message_is_obsolete(m) != 0;
    e.plural = text(po.po_message_msgid_plural(m));
    e.previousId = text(po.po_message_prev_msgid(m));
    for (int i = 0; po_filepos_t pos = po.po_message_filepos(m, i); ++i)
        e.references.emplace_back(text(po.po_filepos_file(pos)), po.po_filepos_start_line(pos));
    return e;
}

// Beyond this many problems a list only buries the first, which is the one
// to mend.
constexpr std::size_t kMaxProblems = 20;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The line of each entry's msgid keyword, the header's and obsolete ones'
// included, in file order: the gettext library keeps no line of an entry
// it hands out, and msgfmt names an entry by this line.
std::vector<std::size_t> msgidLines(std::string_view text) {
    std::vector<std::size_t> lines;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
        if (line.starts_with("#~")) {
            line.remove_prefix(2);
            while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
        } else if (line.starts_with("#")) {
            continue;
        }
        if (line.starts_with("msgid") && line.size() > 5 && (line[5] == ' ' || line[5] == '\t' || line[5] == '"'))
            lines.push_back(number);
    }
    return lines;
}

// The lines of the file, without their line feeds.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// An entry's key as written: its msgctxt lines (just before its msgid) and
// its msgid lines, from the msgid at `line` (1-based).
std::string writtenKey(const std::vector<std::string_view>& lines, std::size_t line) {
    std::size_t first = line - 1;
    std::size_t run = first;  // back over string lines to the msgctxt they continue, if any
    while (run > 0 && lines[run - 1].starts_with("\"")) --run;
    if (run > 0 && lines[run - 1].starts_with("msgctxt")) first = run - 1;
    std::size_t last = line;
    while (last < lines.size() && lines[last].starts_with("\"")) ++last;
    std::string key;
    for (std::size_t i = first; i < last; ++i) key.append(lines[i]).push_back('\n');
    return key;
}

// The gettext library names a duplicate's first definition without its
// place: found here as the earlier entry written with the same key.
void placeFirstDefinitions(const std::string& path, std::string_view text, std::vector<Problem>& problems,
                           std::size_t from) {
    const auto lines = linesOf(text);
    const auto starts = msgidLines(text);
    for (std::size_t i = from + 1; i < problems.size(); ++i) {
        Problem& p = problems[i];
        const Problem& duplicate = problems[i - 1];
        if (!p.file.empty() || p.line || !duplicate.line || duplicate.line > lines.size() ||
            p.text.find("first definition") == std::string::npos)
            continue;
        const std::string key = writtenKey(lines, duplicate.line);
        for (std::size_t start : starts) {
            if (start >= duplicate.line) break;
            if (writtenKey(lines, start) == key) {
                p.file = path;
                p.line = start;
                break;
            }
        }
    }
}

// The line of a file that is plainly no PO: its first line that is not
// blank or a comment starts with no keyword or string; 0 for a PO (an empty
// file is an empty one).
std::size_t firstNonPoLine(std::string_view text) {
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        while (!line.empty() && (line[0] == ' ' || line[0] == '\t' || line[0] == '\r')) line.remove_prefix(1);
        if (line.empty() || line[0] == '#') continue;
        for (std::string_view keyword : {"msgctxt", "msgid", "msgstr", "domain", "\""})
            if (line.starts_with(keyword)) return 0;
        return number;
    }
    return 0;
}

std::string withLineFeeds(const std::string& lines) { return lines.empty() ? lines : lines + "\n"; }

po_message_t messageOf(const Entry& e) {
    const GettextPo& po = gettextPo();
    po_message_t m = po.po_message_create();
    if (!e.context.empty()) po.po_message_set_msgctxt(m, e.context.c_str());
    po.po_message_set_msgid(m, e.id.c_str());
    po.po_message_set_msgstr(m, e.translation.c_str());
    if (!e.translatorComments.empty())
        po.po_message_set_comments(m, withLineFeeds(e.translatorComments).c_str());
    if (!e.extractedComments.empty())
        po.po_message_set_extracted_comments(m, withLineFeeds(e.extractedComments).c_str());
    for (const std::string& f : e.formats) po.po_message_set_format(m, f.c_str(), 1);
    po.po_message_set_fuzzy(m, e.fuzzy);
    po.po_message_set_obsolete(m, e.obsolete);
    for (const auto& [file, line] : e.references) po.po_message_add_filepos(m, file.c_str(), line);
    if (!e.previousId.empty()) {
        if (!e.context.empty()) po.po_message_set_prev_msgctxt(m, e.context.c_str());
        po.po_message_set_prev_msgid(m, e.previousId.c_str());
    }
    return m;
}

// A file descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool Entry::hasFormat(std::string_view format) const {
    for (const std::string& f : formats)
        if (f == format) return true;
    return false;
}

std::string Document::defaultHeader() {
    return "Project-Id-Version: QRXNL001\nReport-Msgid-Bugs-To: \nPOT-Creation-Date: \nPO-Revision-Date: \n"
           "Last-Translator: \nLanguage-Team: \nLanguage: \nMIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
}

std::optional<std::string> Document::headerField(std::string_view field) const {
    std::string name(field);
    char* value = gettextPo().po_header_field(header.c_str(), name.c_str());
    if (!value) return std::nullopt;
    std::string v = value;
    std::free(value);
    return v;
}

void Document::setHeaderField(std::string_view field, std::string_view value) {
    std::string name(field), v(value);
    char* updated = gettextPo().po_header_set_field(header.c_str(), name.c_str(), v.c_str());
    header = updated;
    std::free(updated);
}

std::string Problem::describe() const {
    std::string where = file;
    if (line) where += ":" + std::to_string(line);
    return where.empty() ? text : where + ": " + text;
}

std::optional<Document> read(const std::string& path, std::vector<Problem>& problems) {
    const GettextPo& po = gettextPo();
    std::size_t before = problems.size();
    // Standard input is read once, by the library; a named file is read
    // again here for its entries' lines.
    const bool named = path != "-";
    const std::string bytes = named ? fileText(path) : std::string();
    if (const std::size_t at = named ? firstNonPoLine(bytes) : 0) {
        problems.push_back({path, at, "not a PO file: this line is neither a comment nor a msgctxt, msgid or msgstr"});
        return std::nullopt;
    }
    gathered = &problems;
    File file;
    errno = 0;
    try {
        file.reset(po.po_file_read(path.c_str(), &handler));
    } catch (const FatalProblem&) {
        // The library's allocations for this file are lost: it gives no
        // way to reach them after a fatal report.
    }
    gathered = nullptr;
    if (!file) {
        if (problems.size() == before)
            problems.push_back({path, 0, errno ? std::strerror(errno) : "cannot be read"});
        return std::nullopt;
    }
    if (problems.size() != before) {
        if (named) placeFirstDefinitions(path, bytes, problems, before);
        if (problems.size() - before > kMaxProblems) {
            const std::size_t more = problems.size() - before - kMaxProblems;
            problems.resize(before + kMaxProblems);
            problems.push_back({path, 0, "... and " + std::to_string(more) + " more problems; is it a PO file?"});
        }
        return std::nullopt;
    }

    Document document;
    std::vector<std::size_t*> entryLines;  // each message's line, in the library's order
    std::size_t headerLine = 0;
    const char* const* domains = po.po_file_domains(file.get());
    bool headerSeen = false;
    for (; domains && *domains; ++domains) {
        Iterator it(po.po_message_iterator(file.get(), *domains));
        while (po_message_t m = po.po_next_message(it.get())) {
            bool isHeader =
                !po.po_message_msgctxt(m) && *po.po_message_msgid(m) == '\0' && !po.po_message_is_obsolete(m);
            if (isHeader && !headerSeen) {
                document.header = text(po.po_message_msgstr(m));
                document.headerFuzzy = po.po_message_is_fuzzy(m) != 0;
                headerSeen = true;
                entryLines.push_back(&headerLine);
                continue;
            }
            document.entries.push_back(entryOf(m));
            entryLines.push_back(nullptr);
        }
    }
    if (!headerSeen) document.header.clear();
    // The lines go to the entries only when every message was found, the
    // library's order being the file's.
    const auto lines = msgidLines(bytes);
    if (named && lines.size() == entryLines.size()) {
        std::size_t entry = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (entryLines[i]) *entryLines[i] = lines[i];
            else document.entries[entry++].line = lines[i];
        }
    }
    // The library hands texts over in the file's own charset: only UTF-8
    // (and its subset ASCII, or a template's placeholder) is taken.
    if (auto type = document.headerField("Content-Type")) {
        std::string charset;
        if (auto at = type->find("charset="); at != std::string::npos) charset = type->substr(at + 8);
        for (char& c : charset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!charset.empty() && charset != "UTF-8" && charset != "ASCII" && charset != "CHARSET") {
            problems.push_back({path, headerLine,
                                "the file's charset is " + charset + "; only UTF-8 is read: convert it with "
                                "msgconv --to-code=UTF-8 FILE -o FILE, which rewrites the header too"});
            return std::nullopt;
        }
    }
    return document;
}

std::string format(const Document& document) {
    const GettextPo& po = gettextPo();
    File file(po.po_file_create());
    {
        Iterator it(po.po_message_iterator(file.get(), nullptr));
        po_message_t header = po.po_message_create();
        po.po_message_set_msgid(header, "");
        po.po_message_set_msgstr(header, document.header.c_str());
        po.po_message_set_fuzzy(header, document.headerFuzzy);
        po.po_message_insert(it.get(), header);
        for (const Entry& e : document.entries) po.po_message_insert(it.get(), messageOf(e));
    }
    // The library writes only to a named file: an anonymous one in memory.
    Descriptor out{::memfd_create("po", MFD_CLOEXEC)};
    if (out.fd < 0) throw std::runtime_error(std::string("PO text: ") + std::strerror(errno));
    std::string name = "/proc/self/fd/" + std::to_string(out.fd);
    std::vector<Problem> problems;
    gathered = &problems;
    try {
        po.po_file_write(file.get(), name.c_str(), &handler);
    } catch (const FatalProblem&) {
    }
    gathered = nullptr;
    if (!problems.empty()) throw std::runtime_error("PO text: " + problems.front().describe());
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(out.fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("PO text: ") + std::strerror(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return bytes;
}

}  // namespace qrx::po
