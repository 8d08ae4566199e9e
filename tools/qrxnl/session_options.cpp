/*
 * Binds command-line options to the fields that Session::open and toolModulePath later read. The
 * bindings are references, so the option structures and vectors passed in must outlive the parsing
 * of the command line. addSessionOptions also takes the DPATH default from the environment, and
 * must do so before parsing.
 */
#include "tools/qrxnl/session_options.h"

#include <cstdlib>

namespace qrx::tool {

CLI::Option* addDriveOption(CLI::App& command, std::vector<std::string>& drives) {
    return command
        .add_option("-d,--drive", drives,
                    "Map a drive letter to a Linux directory (C=/ by default); one mapping each, repeat for more")
        ->type_name("LETTER=DIR")
        ->allow_extra_args(false);
}

// Fills a list of its own and not a field of SessionOptions; toolModulePath takes such a list and
// adds the other directories.
CLI::Option* addModulePathOption(CLI::App& command, std::vector<std::string>& directories) {
    return command
        .add_option("--module-path", directories,
                    "A Linux directory searched first for modules such as QRXPSI16.so (then $QRX_MODULE_PATH); "
                    "repeat for more")
        ->type_name("DIR")
        ->allow_extra_args(false);
}

void addSessionOptions(CLI::App& command, SessionOptions& options) {
    // Set ahead of the parse, so --dpath overwrites it when given and the environment's value
    // stands otherwise.
    if (const char* dpath = std::getenv("DPATH")) options.dpath = dpath;
    command.add_option("--dpath", options.dpath,
                       "Directories searched for a bare message file name: Linux directories joined by ':', "
                       "or a Zephos list joined by ';' (default: $DPATH)")
        ->type_name("LIST");
    addDriveOption(command, options.drives);
    command.add_option("-C,--directory", options.currentDirectory,
                       "The process's current directory (an existing Linux directory on a drive)")
        ->type_name("DIR");
    // A flag of its own rather than a negated one, which the help would
    // show with its default spelled out.
    command.add_flag_callback("--no-builtin", [&options] { options.embedded = false; },
                              "Do not append the built-in QRX.MSG to DPATH");
    command.add_flag("--follow-links", options.followLinks,
                     "Follow symbolic links even where they lead outside a drive's directory");
    command.add_flag("--trace", options.trace, "Trace every call into the library on stderr");
}

}  // namespace qrx::tool
