// qrxnl compile and qrxnl dump: message files from and to their source.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>

#include "msgfile/msgfile.h"
#include "tools/qrxnl/commands.h"
#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/po_messages_command.h"
#include "zephos/system_messages.h"

namespace qrx::embedded {
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::tool {

namespace {

using namespace exit_status;

// A message file on disk, read as the library reads one: by positioned
// reads of the pieces it needs.
class PositionedFile final : public msgfile::FileSource {
public:
    PositionedFile(int fd, std::uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    ~PositionedFile() override { ::close(fd_); }
    PositionedFile(const PositionedFile&) = delete;
    PositionedFile& operator=(const PositionedFile&) = delete;

    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& why) override {
        while (!into.empty()) {
            const ssize_t n = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                why = n == 0 ? path_ + ": the file ended early (changed while read?)" : systemError(path_, errno);
                return false;
            }
            into = into.subspan(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
    std::string path_;
};

// The whole source text, from a file or from standard input ("-").
bool readSource(const std::string& path, std::string& out, int& status) {
    std::ostringstream text;
    if (path == "-") {
        text << std::cin.rdbuf();
        if (std::cin.bad()) {
            std::fprintf(stderr, "qrxnl: cannot read standard input\n");
            status = kFailure;
            return false;
        }
        out = text.str();
        return true;
    }
    // Any readable file will do, a pipe included; a directory fails its read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(path, why).c_str());
        status = why == ENOENT || why == ENOTDIR ? kNotFound : kFailure;
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(path, errno).c_str());
            ::close(fd);
            status = kFailure;
            return false;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

struct CompileArgs {
    std::string source;
    std::string output;
    bool statistics = false;
};

int compile(const CompileArgs& args) {
    std::string text;
    int status = kSuccess;
    if (!readSource(args.source, text, status)) return status;
    const std::string shownName = args.source == "-" ? "standard input" : args.source;
    msgfile::Error error;
    auto catalog = msgfile::parseSource(text, error);
    auto file = catalog ? msgfile::build(*catalog, error) : std::nullopt;
    if (!file) {
        if (error.line > 0)
            std::fprintf(stderr, "%s:%d: %s\n", shownName.c_str(), error.line, error.message.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", shownName.c_str(), error.message.c_str());
        return kMalformed;
    }
    std::string why;
    if (!writeOutput(args.output, {reinterpret_cast<const char*>(file->data()), file->size()}, why)) {
        std::fprintf(stderr, "qrxnl: cannot write %s\n", why.c_str());
        return kFailure;
    }
    if (args.statistics) {
        std::size_t absent = 0;
        for (const auto& r : catalog->records) absent += r[0] == '?' || r == "H\r\n";
        // Beside a file written to standard output, the figures go to stderr.
        std::fprintf(args.output == "-" ? stderr : stdout,
                     "%s: %zu messages (%zu numbers absent) from %u to %zu, %s index, %zu bytes\n",
                     args.output == "-" ? "standard output" : args.output.c_str(), catalog->records.size() - absent,
                     absent, catalog->first, catalog->first + catalog->records.size() - 1,
                     catalog->wideIndex ? "32-bit" : "16-bit", file->size());
    }
    return kSuccess;
}

struct DumpArgs {
    std::string file;
    std::string output = "-";
};

int dump(const DumpArgs& args) {
    std::unique_ptr<msgfile::FileSource> source;
    if (args.file == "builtin:QRX.MSG") {
        source = std::make_unique<msgfile::MemorySource>(embedded::embeddedProductMessages());
    } else if (args.file == "builtin:HSM001.MSG") {
        source = std::make_unique<msgfile::MemorySource>(zephos::builtInSystemMessages());
    } else {
        const int fd = ::open(args.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int why = errno;
            std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(args.file, why).c_str());
            return why == ENOENT || why == ENOTDIR ? kNotFound : kFailure;
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(args.file, errno).c_str());
            ::close(fd);
            return kFailure;
        }
        // A device, a pipe or a directory has no size to check an index
        // against, and may never end.
        if (!S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "qrxnl: %s is not a regular file\n", args.file.c_str());
            ::close(fd);
            return kMalformed;
        }
        source = std::make_unique<PositionedFile>(fd, static_cast<std::uint64_t>(st.st_size), args.file);
    }
    // Line by line into the output; a file is put in place only when the
    // whole input was read, so a malformed one leaves it untouched.
    OutputFile out;
    if (!out.open(args.output)) {
        std::fprintf(stderr, "qrxnl: cannot write %s\n", out.error().c_str());
        return kFailure;
    }
    msgfile::Error error;
    bool writeFailed = false;
    const bool ok = msgfile::dump(
        *source, [&](std::string_view piece) { return out.write(piece) || !(writeFailed = true); }, error);
    if (!ok && !writeFailed) {
        std::fprintf(stderr, "qrxnl: %s is not a message file: %s\n", args.file.c_str(), error.message.c_str());
        return kMalformed;
    }
    if (writeFailed || !out.commit()) {
        std::fprintf(stderr, "qrxnl: cannot write %s\n", out.error().c_str());
        return kFailure;
    }
    return kSuccess;
}

}  // namespace

void addCompileCommand(CLI::App& app) {
    auto args = std::make_shared<CompileArgs>();
    auto fromPo = std::make_shared<PoCompileArgs>();
    CLI::App* cmd = app.add_subcommand(
        "compile", "Compile a message source, or a translated PO (--po), into a message file (silent on success)");
    CLI::Option* source = cmd->add_option("source", args->source, "The message source, - for standard input");
    CLI::Option* po = cmd->add_option("--po", fromPo->po,
                                      "Build the file from this translated PO alone (made by qrxnl po messages)");
    source->excludes(po);
    cmd->add_option("-o,--output", args->output,
                    "The message file to write (replaced whole or not at all), - for standard output")
        ->required();
    cmd->add_option("--codepage", fromPo->codePage, "With --po: the code page of the file (the PO's by default)")
        ->check(CLI::IsMember({437, 850, 932}))
        ->needs(po);
    cmd->add_flag("--use-fuzzy", fromPo->useFuzzy, "With --po: take fuzzy entries' translations instead of refusing them")
        ->needs(po);
    cmd->add_flag("--statistics", args->statistics, "Report the messages, the absent numbers and the file's size");
    cmd->footer("Exit status: 0 compiled, 1 no such source file, 2 a source error (the message named) or a\n"
                "translation refused (the entry named), 3 a failed read or write (the old output file is left\n"
                "whole), 64 usage.");
    cmd->callback([args, fromPo, source, po] {
        if (po->count()) {
            fromPo->output = args->output;
            fromPo->statistics = args->statistics;
            std::exit(finishStandardOutput(compileFromPo(*fromPo)));
        }
        if (!source->count()) {
            std::fprintf(stderr, "qrxnl: compile needs a message source or --po TRANSLATION.po\n");
            std::exit(kUsage);
        }
        std::exit(finishStandardOutput(compile(*args)));
    });
}

void addDumpCommand(CLI::App& app) {
    auto args = std::make_shared<DumpArgs>();
    CLI::App* cmd = app.add_subcommand("dump", "Print a message file as message source");
    cmd->add_option("file", args->file, "The message file, or builtin:QRX.MSG or builtin:HSM001.MSG")->required();
    cmd->add_option("-o,--output", args->output, "Write the source to FILE (- for standard output, the default)")
        ->capture_default_str();
    cmd->footer("Exit status: 0 dumped, 1 no such file, 2 not a message file or not a regular file, 3 a failed\n"
                "read or write, 64 usage.");
    cmd->callback([args] { std::exit(finishStandardOutput(dump(*args))); });
}

}  // namespace qrx::tool
