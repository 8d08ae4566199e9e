// Build-time message compiler: qrxmsgc SOURCE OUTPUT.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "msgfile/msgfile.h"

// Exit status is 64 for wrong usage, 1 for an unreadable source, 2 for a source that does not
// compile and 3 for a failed write. The output is opened only after compiling succeeds, so a bad
// source leaves an earlier output untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrxmsgc SOURCE OUTPUT\n");
        return 64;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qrxmsgc: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    qrx::msgfile::Error error;
    auto catalog = qrx::msgfile::parseSource(text.str(), error);
    auto file = catalog ? qrx::msgfile::build(*catalog, error) : std::nullopt;
    if (!file) {
        if (error.line > 0)
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", argv[1], error.message.c_str());
        return 2;
    }
    // The build writes into its own tree; a failed write removes the file
    // so that no half-written one is taken for the result.
    std::FILE* out = std::fopen(argv[2], "wb");
    const bool written = out && std::fwrite(file->data(), 1, file->size(), out) == file->size();
    // Saved before fclose, which may change errno. The message uses this value when the write
    // failed and the current one when only the close did.
    const int why = errno;
    const bool closed = out && std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "qrxmsgc: cannot write %s: %s\n", argv[2], std::strerror(written ? errno : why));
        struct stat st{};
        // Only a regular file is removed, so that an OUTPUT such as /dev/stdout is left in place.
        if (::stat(argv[2], &st) == 0 && S_ISREG(st.st_mode)) std::remove(argv[2]);
        return 3;
    }
    return 0;
}
