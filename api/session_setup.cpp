// The same assembly the command-line tool makes for its commands, kept
// apart here so the shared library does not depend on the tool.
#include "api/session_setup.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <stdexcept>

#include "library/library_module.h"
#include "zephos/code_pages.h"
#include "zephos/file_system.h"
#include "zephos/setting_lists.h"
#include "zephos/module_registry.h"
#include "zephos/system_messages.h"
#include "zephos/thread.h"

namespace qrx::embedded {
// Declared here by hand, so the signature has to match the definition it links to. The bytes
// become QRX.MSG on the built-in drive below.
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::api {

// Works in a fixed order: check the settings, build the kernel, translate paths through its
// drives, then create the process and load the library into it. Pass a fresh out: its dpath is
// appended to, and a failure after the kernel is made leaves that kernel in it.
bool setUpSession(const SetupOptions& options, SetUp& out, std::string& error) {
    if (!zephos::isKnownCodePage(options.codePage)) {
        error = "code page " + std::to_string(options.codePage) + " is not one the kernel knows (437, 850, 932)";
        return false;
    }
    zephos::KernelConfig config;
    config.modulePath = options.modulePath;
    config.readSnapshotLimit = options.readSnapshotLimit;
    config.consoleFd = -1;  // a library caller's terminal is not the process's console
    for (const auto& [given, directory] : options.drives) {
        if (!std::isalpha(static_cast<unsigned char>(given))) {
            error = "a drive is a letter from A to Z; got \"" + std::string(1, given) + "\"";
            return false;
        }
        // Folded to upper case so that 'd' and 'D' count as one drive in the comparison below.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(given)));
        std::error_code ec;
        // canonical fails on a path that does not exist, so a missing directory and a plain file
        // end in the same error.
        auto dir = std::filesystem::canonical(directory, ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            error = "drive " + std::string(1, letter) + ": maps to " + directory + ", which is not a directory";
            return false;
        }
        // A letter given twice keeps its last directory: D to /a, then d to /b, leaves D mapped to
        // /b.
        std::erase_if(config.drives, [&](const auto& d) { return d.first == letter; });
        config.drives.emplace_back(letter, dir);
    }
    char builtInDrive = 0;
    if (options.builtinFiles) {
        // Chosen after the caller's drives are in config, so it cannot take a letter they use.
        // Zero means none is free.
        builtInDrive = zephos::freeDriveLetter(config);
        if (builtInDrive == 0) {
            error = "every drive letter is mapped; the built-in message files need one";
            return false;
        }
        config.memoryDrives.push_back({builtInDrive,
                                       {{"QRX.MSG", embedded::embeddedProductMessages()},
                                        {"HSM001.MSG", zephos::builtInSystemMessages()}}});
    }
    // Has to exist before DPATH and the current directory are handled, since both go through its
    // drive table.
    out.kernel = std::make_unique<zephos::Kernel>(config);
    zephos::FileSystem& files = out.kernel->files();

    std::vector<std::string> dpath;
    if (options.hasDpath) {
        // A list in the kernel's own spelling is split at semicolons and taken as it stands.
        // Otherwise it is a Linux list, split at colons, and each directory must translate to a
        // drive path.
        if (zephos::looksLikeZephosList(options.dpath)) {
            dpath = zephos::splitList(options.dpath, ';');
        } else {
            for (const std::string& dir : zephos::splitList(options.dpath, ':')) {
                std::error_code ec;
                auto absolute = std::filesystem::absolute(dir, ec);
                auto z = ec ? std::nullopt : files.zephosPathFor(absolute.lexically_normal());
                if (!z) {
                    error = "the DPATH directory " + dir + " lies on no drive";
                    return false;
                }
                dpath.push_back(*z);
            }
        }
    }
    // Added last, so a message file in one of the caller's DPATH directories is found before the
    // built-in one.
    if (builtInDrive != 0) dpath.push_back(std::string(1, builtInDrive) + ":\\");
    for (const auto& d : dpath) out.dpath += (out.dpath.empty() ? "" : ";") + d;

    zephos::ProcessSpec spec;
    spec.country.codePage = options.codePage;
    if (!out.dpath.empty()) spec.environment.push_back("DPATH=" + out.dpath);
    std::error_code ec;
    auto cwd = options.hasCurrentDirectory ? std::filesystem::absolute(options.currentDirectory, ec)
                                           : std::filesystem::current_path(ec);
    auto zcwd = ec ? std::nullopt : files.zephosPathFor(cwd.lexically_normal());
    if (options.hasCurrentDirectory) {
        std::error_code kind;
        if (!std::filesystem::is_directory(options.currentDirectory, kind)) {
            error = "the current directory " + options.currentDirectory + " is not a directory";
            return false;
        }
        if (!zcwd) {
            error = "the current directory " + options.currentDirectory + " lies on no drive";
            return false;
        }
    }
    spec.currentDirectory = zcwd ? *zcwd : "C:\\";

    // Registered before the load below, which asks for the module by name.
    out.kernel->modules().add(libraryModuleImage());
    try {
        out.process = &out.kernel->createProcess(spec);
    } catch (const std::exception& e) {
        error = std::string("cannot create the process: ") + e.what();
        return false;
    }
    if (out.process->loadModule(kLibraryModuleName, out.process->mainThread(), out.library) != 0) {
        error = "the library module QRXNL001 did not load";
        return false;
    }
    return true;
}

}  // namespace qrx::api
