// qrxnl call --batch: one call per line of a file or of standard input,
// all in one session, one JSON line each.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/common/exit_status.h"
#include "tools/qrxnl/call_report.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

// A batch line: blank-separated words; double quotes group a word that
// holds blanks (use \x22 for a quote inside an s: text).
std::optional<std::vector<std::string>> splitLine(const std::string& line, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        error = "a quote is not closed";
        return std::nullopt;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace

int runCallBatch(const CallOptions& options) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (*options.batch != "-") {
        // A directory opens as a stream but yields no line: refused, not taken as empty.
        std::error_code kind;
        if (std::filesystem::is_directory(*options.batch, kind)) {
            std::fprintf(stderr, "qrxnl: cannot read %s: %s\n", options.batch->c_str(), std::strerror(EISDIR));
            return kFailure;
        }
        file.open(*options.batch);
        if (!file) {
            const int why = errno;
            std::fprintf(stderr, "qrxnl: cannot read %s: %s\n", options.batch->c_str(), std::strerror(why));
            return why == ENOENT || why == ENOTDIR ? kNotFound : kFailure;
        }
        in = &file;
    }
    auto session = openCallSession(options);
    if (!session) return kUsage;
    int status = 0;
    std::string line;
    for (unsigned number = 1; std::getline(*in, line); ++number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string error;
        auto words = splitLine(line, error);
        CallReport report;
        if (!words) {
            report.status = kMalformed;
            report.object["error"] = error;
        } else {
            report = runCall(*session, *words, options);
        }
        report.object["line"] = number;
        status = std::max(status, report.status);
        std::cout << report.object.dump() << '\n';
    }
    return status;  // flushed, and a failed write reported, by finishStandardOutput
}

}  // namespace qrx::tool
