#include "tools/qrxnl/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <stdexcept>

#include "frame/far_access.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/loaded_library.h"
#include "tools/qrxnl/standard_streams.h"
#include "tools/qrxnl/trace.h"
#include "zephos/code_pages.h"
#include "zephos/file_system.h"
#include "zephos/setting_lists.h"
#include "zephos/system_messages.h"

namespace qrx::embedded {
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::tool {

namespace {

// The kernel's code for a path on a drive it does not have.
constexpr std::uint16_t kUnknownDrive = 15;

// Every refusal of a set-up is the command line's fault: a usage error.
[[noreturn]] void refuse(std::string why) { fail(exit_status::kUsage, std::move(why)); }

// The drives the command line maps, each LETTER=DIRECTORY.
void mapDrives(const std::vector<std::string>& mappings, zephos::KernelConfig& config) {
    for (const std::string& mapping : mappings) {
        if (mapping.size() < 3 || !std::isalpha(static_cast<unsigned char>(mapping[0])) || mapping[1] != '=')
            refuse("a drive mapping is LETTER=DIRECTORY, such as D=/srv/qrx; got \"" + mapping + "\"");
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0])));
        std::error_code ec;
        auto dir = std::filesystem::canonical(mapping.substr(2), ec);
        if (ec || !std::filesystem::is_directory(dir))
            refuse("drive " + std::string(1, letter) + ": maps to " + mapping.substr(2) + ", which is not a directory");
        std::erase_if(config.drives, [&](const auto& d) { return d.first == letter; });
        config.drives.emplace_back(letter, dir);
    }
}

// The read-only drive of the built-in files, served from memory; its letter.
char addBuiltInDrive(zephos::KernelConfig& config) {
    const char letter = zephos::freeDriveLetter(config);
    if (letter == 0) refuse("every drive letter is mapped; the built-in message files need one (or give --no-builtin)");
    config.memoryDrives.push_back({letter,
                                   {{"QRX.MSG", embedded::embeddedProductMessages()},
                                    {"HSM001.MSG", zephos::builtInSystemMessages()}}});
    return letter;
}

// DPATH as the process gets it: a Zephos list as given, Linux directories
// through the drive map; the built-in files' drive last.
std::string dpathFor(const SessionOptions& options, zephos::FileSystem& files, char builtInDrive) {
    std::vector<std::string> dpath;
    if (options.dpath) {
        if (zephos::looksLikeZephosList(*options.dpath)) {
            dpath = zephos::splitList(*options.dpath, ';');
            // A directory on a drive nobody mapped would be skipped by every
            // search without a word: the list is wrong, as a Linux
            // directory on no drive is.
            for (const std::string& dir : dpath) {
                zephos::ResolvedPath resolved;
                if (files.resolve(dir, "C:\\", resolved) == kUnknownDrive)
                    refuse("the DPATH directory " + dir + " is on drive " + dir.substr(0, 2) +
                           ", which is not mapped; map it with --drive");
            }
        } else {
            for (const std::string& dir : zephos::splitList(*options.dpath, ':')) {
                std::error_code ec;
                auto absolute = std::filesystem::absolute(dir, ec);
                auto z = ec ? std::nullopt : files.zephosPathFor(absolute.lexically_normal());
                if (!z) refuse("the DPATH directory " + dir + " lies on no drive; map one with --drive");
                dpath.push_back(*z);
            }
        }
    }
    if (builtInDrive != 0) dpath.push_back(std::string(1, builtInDrive) + ":\\");
    std::string list;
    for (const auto& d : dpath) list += (list.empty() ? "" : ";") + d;
    return list;
}

// The program's Zephos name: its file's path through the drive map, or a
// name on C: when no drive holds it.
std::string programNameFor(const SessionOptions& options, zephos::FileSystem& files) {
    if (!options.programFile) return "C:\\QRXNL.EXE";
    std::error_code fileError;
    auto absolute = std::filesystem::absolute(*options.programFile, fileError).lexically_normal();
    auto z = fileError ? std::nullopt : files.zephosPathFor(absolute);
    std::string name = options.programFile->filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return z ? *z : "C:\\" + name;
}

// The process's current directory. A directory asked for must be one the
// process can stand in; the tool's own directory off every drive leaves
// the process at C:\.
std::string currentDirectoryFor(const SessionOptions& options, zephos::FileSystem& files) {
    std::error_code ec;
    auto cwd = options.currentDirectory ? std::filesystem::absolute(*options.currentDirectory, ec)
                                        : std::filesystem::current_path(ec);
    auto zcwd = ec ? std::nullopt : files.zephosPathFor(cwd.lexically_normal());
    if (options.currentDirectory) {
        std::error_code kind;
        if (!std::filesystem::is_directory(*options.currentDirectory, kind))
            refuse("the current directory " + *options.currentDirectory + " is not a directory");
        if (!zcwd) refuse("the current directory " + *options.currentDirectory + " lies on no drive; map one with --drive");
    }
    return zcwd ? *zcwd : "C:\\";
}

}  // namespace

std::unique_ptr<Session> Session::open(const SessionOptions& options, std::string& error) {
    try {
        return openOrFail(options);
    } catch (const Failure& refused) {
        error = refused.message;
        return nullptr;
    }
}

std::unique_ptr<Session> Session::openOrFail(const SessionOptions& options) {
    std::unique_ptr<Session> s(new Session);
    zephos::KernelConfig config;
    config.modulePath = options.modulePath;
    mapDrives(options.drives, config);
    config.followLinks = options.followLinks;
    if (options.embedded) s->builtInDrive_ = addBuiltInDrive(config);

    s->kernel_ = std::make_unique<zephos::Kernel>(config);
    zephos::FileSystem& files = s->kernel_->files();
    s->dpath_ = dpathFor(options, files, s->builtInDrive_);

    zephos::ProcessSpec spec;
    spec.programName = programNameFor(options, files);
    spec.arguments = options.arguments;
    spec.segments = options.segments;
    if (!zephos::isKnownCodePage(options.codePage))
        refuse("code page " + std::to_string(options.codePage) + " is not one the kernel knows (437, 850, 932)");
    spec.country.codePage = options.codePage;
    spec.ioPrivilege = true;  // the tool's process may use the ports
    spec.standardHandles = standardHandles();
    if (!s->dpath_.empty()) spec.environment.push_back("DPATH=" + s->dpath_);
    spec.currentDirectory = currentDirectoryFor(options, files);

    offerLibrary(*s->kernel_);
    LoadedLibrary loaded;
    std::uint16_t rc = 0;
    try {
        rc = startWithLibrary(*s->kernel_, std::move(spec), loaded);
    } catch (const std::length_error& e) {
        refuse(std::string("cannot create the process: ") + e.what());
    }
    s->process_ = loaded.process;
    s->library_ = loaded.library;
    if (rc != 0) refuse("the library module QRXNL001 did not load");
    if (options.trace) traceCalls(*loaded.instance, s->process_->segments());
    return s;
}

std::unique_ptr<Session> Session::openForResources(std::uint16_t& moduleHandle) {
    constexpr std::uint16_t kModuleHandleOrdinal = 16;  // NlModuleHandle
    SessionOptions options;
    options.embedded = false;  // no message file is read
    std::string error;
    auto session = open(options, error);
    if (!session) {
        std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
        return nullptr;
    }
    zephos::Process& p = session->process();
    // Four bytes hold one far pointer, the place where the resolver below stores the address of
    // the exported variable.
    FarPtr address = p.newSegment(4);
    if (address.isNull() ||
        session->thread().HostResolveEntry(session->library(), FarPtr::make(0, kModuleHandleOrdinal), address) != 0) {
        std::fprintf(stderr, "qrxnl: the library exports no NlModuleHandle (ordinal %u)\n", kModuleHandleOrdinal);
        return nullptr;
    }
    // Two reads are needed: the segment holds the address of the library's variable, and that
    // variable holds the handle.
    moduleHandle = readWord(p.segments(), readFar(p.segments(), address));
    return session;
}

Session::~Session() {
    // The process goes away with its kernel, so the borrowed pointer is cleared first and nothing
    // is deleted through it.
    process_ = nullptr;
    kernel_.reset();
}

std::vector<std::filesystem::path> toolModulePath(const std::vector<std::string>& given) {
    std::vector<std::filesystem::path> path(given.begin(), given.end());
    if (const char* env = std::getenv("QRX_MODULE_PATH")) {
        for (const std::string& dir : zephos::splitList(env, ':')) path.emplace_back(dir);
    }
    // Then the tool's own directory and, installed, the package's module
    // directory beside it; run from the build tree, where the build put the
    // modules. An installed tool never reaches into a build tree.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return path;
    const auto dir = self.parent_path();
    path.push_back(dir);
    std::error_code same;
    if (std::filesystem::equivalent(dir, QRX_BUILT_TOOL_DIR, same))
        path.emplace_back(QRX_BUILT_MODULE_DIR);
    else
        path.push_back((dir / QRX_INSTALLED_MODULE_DIR).lexically_normal());
    return path;
}

}  // namespace qrx::tool
