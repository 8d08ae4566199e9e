// qrxnl compile and qrxnl dump: message files from and to their source.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/msgfile/msgfile.h"
#include "tools/qrxnl/commands.h"
#include "zephos/system_messages.h"

namespace qrx::embedded {
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::tool {

namespace {

bool readAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

int compile(const std::string& source, const std::string& output) {
    std::string text;
    if (!readAll(source, text)) {
        std::fprintf(stderr, "qrxnl: cannot read %s\n", source.c_str());
        return 1;
    }
    msgfile::Error error;
    auto catalog = msgfile::parseSource(text, error);
    auto file = catalog ? msgfile::build(*catalog, error) : std::nullopt;
    if (!file) {
        std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), error.line, error.message.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    if (!out) {
        std::fprintf(stderr, "qrxnl: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s: %zu messages from %u, %s index, %zu bytes\n", output.c_str(), catalog->records.size(),
                catalog->first, catalog->wideIndex ? "32-bit" : "16-bit", file->size());
    return 0;
}

int dump(const std::string& path) {
    std::string bytes;
    std::span<const std::uint8_t> file;
    if (path == "builtin:QRX.MSG") {
        file = embedded::embeddedProductMessages();
    } else if (path == "builtin:HSM001.MSG") {
        file = zephos::builtInSystemMessages();
    } else if (readAll(path, bytes)) {
        file = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    } else {
        std::fprintf(stderr, "qrxnl: cannot read %s\n", path.c_str());
        return 1;
    }
    msgfile::Error error;
    auto catalog = msgfile::read(file, error);
    if (!catalog) {
        std::fprintf(stderr, "qrxnl: %s is not a message file: %s\n", path.c_str(), error.message.c_str());
        return 1;
    }
    std::fputs(msgfile::formatSource(*catalog).c_str(), stdout);
    return 0;
}

}  // namespace

void addCompileCommand(CLI::App& app) {
    auto source = std::make_shared<std::string>();
    auto output = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("compile", "Compile a message source into a message file");
    cmd->add_option("source", *source, "The message source")->required()->check(CLI::ExistingFile);
    cmd->add_option("-o,--output", *output, "The message file to write")->required();
    cmd->callback([source, output] { std::exit(compile(*source, *output)); });
}

void addDumpCommand(CLI::App& app) {
    auto path = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("dump", "Print a message file as message source");
    cmd->add_option("file", *path, "The message file, or builtin:QRX.MSG or builtin:HSM001.MSG")->required();
    cmd->callback([path] { std::exit(dump(*path)); });
}

}  // namespace qrx::tool
