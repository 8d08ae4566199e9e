#include "tools/qrxnl/session_options.h"

#include <cstdlib>

namespace qrx::tool {

void addSessionOptions(CLI::App& command, SessionOptions& options) {
    if (const char* dpath = std::getenv("DPATH")) options.dpath = dpath;
    command.add_option("--dpath", options.dpath,
                       "Directories searched for a bare message file name: Linux directories joined by ':', "
                       "or a Zephos list joined by ';' (default: $DPATH)");
    command.add_option("-d,--drive", options.drives,
                       "Map a drive letter to a Linux directory, as LETTER=DIR (C=/ by default)");
    command.add_option("-C,--directory", options.currentDirectory, "The process's current directory (a Linux directory)");
    command.add_flag("!--no-builtin", options.embedded, "Do not append the built-in QRX.MSG to DPATH");
    command.add_flag("--follow-links", options.followLinks,
                     "Follow symbolic links even where they lead outside a drive's directory");
    command.add_flag("--trace", options.trace, "Trace every call into the library on stderr");
}

}  // namespace qrx::tool
