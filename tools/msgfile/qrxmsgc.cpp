// Build-time message compiler: qrxmsgc SOURCE OUTPUT.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/msgfile/msgfile.h"

// Exit status 2 means wrong usage, 1 a failed step with its reason on stderr, and 0 a written
// file.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrxmsgc SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qrxmsgc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    qrx::msgfile::Error error;
    auto catalog = qrx::msgfile::parseSource(text.str(), error);
    // A failed parse skips the build. Both steps report through the same error, so the one check
    // below serves either.
    auto file = catalog ? qrx::msgfile::build(*catalog, error) : std::nullopt;
    if (!file) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    // A failed open shows here too, since a write on a failed stream leaves it failed.
    if (!out) {
        std::fprintf(stderr, "qrxmsgc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
