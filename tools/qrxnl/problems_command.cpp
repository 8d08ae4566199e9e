// qrxnl problems: the problem log that QRXPSI16 writes, as a table or as
// its JSON lines, optionally following new reports as they come.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "modules/qrxpsi16/problem_log.h"
#include "tools/qrxnl/commands.h"
#include "tools/common/output_file.h"

namespace qrx::tool {

namespace {

struct ProblemsArgs {
    std::string log;
    bool json = false;
    bool follow = false;
};

// The text of one field, whatever its type. An absent or null field gives an empty column, and a
// string comes without the quotes that dump() would leave on; a number such as 12 becomes "12".
std::string field(const psi::Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object() && it->contains("unreadable")) return "(unreadable)";
    return it->dump();
}

// The first bytes of the report's data, printable ones as they are.
std::string preview(const psi::Json& er) {
    // The shape is checked level by level before the hex is fetched, so a report without data gets
    // an empty preview.
    if (!er.is_object() || !er.contains("data") || !er["data"].is_object() || !er["data"].contains("hex"))
        return "";
    const std::string hex = er["data"]["hex"].get<std::string>();
    std::string out;
    // Two hex digits make a byte, and a lone last digit is ignored. It stops at 24 characters to
    // keep the row short: "41000A42" gives "A..B".
    for (std::size_t i = 0; i + 1 < hex.size() && out.size() < 24; i += 2) {
        int b = std::stoi(hex.substr(i, 2), nullptr, 16);
        out += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    return out;
}

void printHeader() {
    std::printf("%-8s %-24s %-9s %-6s %-12s %-4s %6s  %s\n", "NUMBER", "TIME", "ORIGIN", "MSG", "FILE", "TYPE",
                "DATA", "PREVIEW");
}

void printRow(const std::string& line) {
    // The false asks the parser for a discarded value in place of an exception, so a damaged line
    // costs one row and the listing goes on.
    psi::Json j = psi::Json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        std::printf("(a line that is not a report: %.40s)\n", line.c_str());
        return;
    }
    std::string number = field(j, "number"), time = field(j, "time"), origin = field(j, "originator");
    std::string msg, file, type, length;
    // The three columns are filled together or stay blank: a message without a number shows
    // neither its file nor its type.
    if (auto m = j.find("message"); m != j.end() && m->is_object() && m->contains("number")) {
        msg = field(*m, "number");
        file = field(*m, "file");
        type = field(*m, "type");
    }
    // A report without "er" gets a null value here, for which both the length and the preview come
    // out empty.
    const psi::Json er = j.contains("er") ? j["er"] : psi::Json();
    if (er.is_object() && er.contains("data") && er["data"].is_object() && er["data"].contains("length"))
        length = er["data"]["length"].dump();
    std::printf("%-8s %-24s %-9s %-6s %-12s %-4s %6s  %s\n", number.c_str(), time.c_str(), origin.c_str(),
                msg.c_str(), file.c_str(), type.c_str(), length.c_str(), preview(er).c_str());
}

// Settles which log to read, then prints its complete lines. With --follow the loop has no way
// out, so the process runs until it is stopped.
int run(const ProblemsArgs& args) {
    std::filesystem::path log;
    if (!args.log.empty()) {
        log = args.log;
    } else {
        // An unset variable is passed on as no value, which keeps it distinct from one that is set
        // but empty.
        auto found = psi::problemLogPath([](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
        if (!found) {
            std::fprintf(stderr, "qrxnl: no problem log: set QRX_PROBLEM_LOG, XDG_STATE_HOME or HOME\n");
            return 3;
        }
        log = *found;
    }
    // A directory opens as a stream that simply reads nothing: an empty
    // table would pass for an empty log.
    std::error_code ec;
    if (std::filesystem::is_directory(log, ec)) {
        std::fprintf(stderr, "qrxnl: cannot read the problem log %s\n", systemError(log.string(), EISDIR).c_str());
        return 3;
    }
    std::ifstream in(log);
    // With --follow a missing log is no error: the loop below keeps trying to open it until the
    // first report creates it.
    if (!in && !args.follow) {
        std::fprintf(stderr, "qrxnl: no problem log at %s (no problem reported yet)\n", log.c_str());
        return 1;
    }
    if (!args.json) printHeader();
    std::string line, partial;
    for (;;) {
        while (std::getline(in, line)) {
            // Reaching the end of the file while reading a line means that it had no newline yet.
            // The piece is kept in partial and joined to what comes next: {"number" read now and
            // :7} read later are printed as one line.
            if (in.eof()) {  // a line still being written: wait for its end
                partial += line;
                break;
            }
            line = partial + line;
            partial.clear();
            if (line.empty()) continue;
            if (args.json) std::printf("%s\n", line.c_str());
            else printRow(line);
        }
        if (!args.follow) break;
        // Output to a pipe is buffered, and without this flush new reports would not show while
        // the loop waits.
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!in.is_open()) in.open(log);
        // The end-of-file and failure flags stay set until cleared, and with them set getline
        // would fail at once even after the log has grown.
        in.clear();
    }
    return 0;
}

}  // namespace

void addProblemsCommand(CLI::App& app) {
    auto args = std::make_shared<ProblemsArgs>();
    CLI::App* cmd = app.add_subcommand("problems", "List the problem log written by QRXPSI16");
    cmd->add_flag("--json", args->json, "Print the log's JSON lines as they are");
    cmd->add_flag("-f,--follow", args->follow, "Keep printing reports as they are appended");
    cmd->add_option("--log", args->log,
                    "The log (default: $QRX_PROBLEM_LOG, else $XDG_STATE_HOME/qrx/problems.jsonl, "
                    "else ~/.local/state/qrx/problems.jsonl)");
    cmd->footer("Exit status: 0 listed, 1 no log yet (no problem reported), 3 no place for a log (no\n"
                "QRX_PROBLEM_LOG, XDG_STATE_HOME or HOME), a log that is a directory, or a failed write, 64 usage.");
    // When following, this exit is reached only if run fails before its loop.
    cmd->callback([args] {
        std::exit(finishStandardOutput(run(*args)));
    });
}

}  // namespace qrx::tool
