#include "tools/qrxnl/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <stdexcept>

#include "frame/far_access.h"
#include "tools/common/loaded_library.h"
#include "tools/qrxnl/standard_streams.h"
#include "tools/qrxnl/trace.h"
#include "zephos/code_pages.h"
#include "zephos/file_system.h"
#include "zephos/system_messages.h"

namespace qrx::embedded {
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::tool {

namespace {

// The built-in files sit on a read-only drive of their own, served from
// memory: the last letter the user has not mapped, so that it never shadows
// a mapping.
char freeDriveLetter(const zephos::KernelConfig& config) {
    for (char letter = 'Z'; letter > 'C'; --letter)
        if (std::none_of(config.drives.begin(), config.drives.end(),
                         [&](const auto& d) { return d.first == letter; }))
            return letter;
    return 0;
}

bool looksLikeZephosList(const std::string& list) {
    return list.find(';') != std::string::npos || list.find('\\') != std::string::npos ||
           (list.size() >= 2 && std::isalpha(static_cast<unsigned char>(list[0])) && list[1] == ':');
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::unique_ptr<Session> Session::open(const SessionOptions& options, std::string& error) {
    std::unique_ptr<Session> s(new Session);
    zephos::KernelConfig config;
    config.modulePath = options.modulePath;
    for (const std::string& mapping : options.drives) {
        if (mapping.size() < 3 || !std::isalpha(static_cast<unsigned char>(mapping[0])) || mapping[1] != '=') {
            error = "a drive mapping is LETTER=DIRECTORY, such as D=/srv/qrx; got \"" + mapping + "\"";
            return nullptr;
        }
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mapping[0])));
        std::error_code ec;
        auto dir = std::filesystem::canonical(mapping.substr(2), ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            error = "drive " + std::string(1, letter) + ": maps to " + mapping.substr(2) + ", which is not a directory";
            return nullptr;
        }
        std::erase_if(config.drives, [&](const auto& d) { return d.first == letter; });
        config.drives.emplace_back(letter, dir);
    }

    config.followLinks = options.followLinks;
    std::vector<std::string> dpath;
    char builtInDrive = 0;
    if (options.embedded) {
        builtInDrive = freeDriveLetter(config);
        if (builtInDrive == 0) {
            error = "every drive letter is mapped; the built-in message files need one (or give --no-builtin)";
            return nullptr;
        }
        config.memoryDrives.push_back({builtInDrive,
                                       {{"QRX.MSG", embedded::embeddedProductMessages()},
                                        {"HSM001.MSG", zephos::builtInSystemMessages()}}});
        s->builtInDrive_ = builtInDrive;
    }

    s->kernel_ = std::make_unique<zephos::Kernel>(config);
    zephos::FileSystem& files = s->kernel_->files();

    if (options.dpath) {
        if (looksLikeZephosList(*options.dpath)) {
            dpath = split(*options.dpath, ';');
        } else {
            for (const std::string& dir : split(*options.dpath, ':')) {
                std::error_code ec;
                auto absolute = std::filesystem::absolute(dir, ec);
                auto z = ec ? std::nullopt : files.zephosPathFor(absolute.lexically_normal());
                if (!z) {
                    error = "the DPATH directory " + dir + " lies on no drive; map one with --drive";
                    return nullptr;
                }
                dpath.push_back(*z);
            }
        }
    }
    if (builtInDrive != 0) dpath.push_back(std::string(1, builtInDrive) + ":\\");
    for (const auto& d : dpath) s->dpath_ += (s->dpath_.empty() ? "" : ";") + d;

    zephos::ProcessSpec spec;
    spec.programName = "C:\\QRXNL.EXE";
    if (options.programFile) {
        std::error_code fileError;
        auto absolute = std::filesystem::absolute(*options.programFile, fileError).lexically_normal();
        auto z = fileError ? std::nullopt : files.zephosPathFor(absolute);
        std::string name = options.programFile->filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        spec.programName = z ? *z : "C:\\" + name;
    }
    spec.arguments = options.arguments;
    spec.segments = options.segments;
    if (!zephos::isKnownCodePage(options.codePage)) {
        error = "code page " + std::to_string(options.codePage) + " is not one the kernel knows (437, 850, 932)";
        return nullptr;
    }
    spec.country.codePage = options.codePage;
    spec.ioPrivilege = true;  // the tool's process may use the ports
    spec.standardHandles = standardHandles();
    if (!s->dpath_.empty()) spec.environment.push_back("DPATH=" + s->dpath_);
    std::error_code ec;
    auto cwd = options.currentDirectory ? std::filesystem::absolute(*options.currentDirectory, ec)
                                        : std::filesystem::current_path(ec);
    auto zcwd = ec ? std::nullopt : files.zephosPathFor(cwd.lexically_normal());
    // A directory asked for must be one the process can stand in; the
    // tool's own directory off every drive leaves the process at C:\.
    if (options.currentDirectory) {
        std::error_code kind;
        if (!std::filesystem::is_directory(*options.currentDirectory, kind)) {
            error = "the current directory " + *options.currentDirectory + " is not a directory";
            return nullptr;
        }
        if (!zcwd) {
            error = "the current directory " + *options.currentDirectory + " lies on no drive; map one with --drive";
            return nullptr;
        }
    }
    spec.currentDirectory = zcwd ? *zcwd : "C:\\";

    offerLibrary(*s->kernel_);
    LoadedLibrary loaded;
    std::uint16_t rc = 0;
    try {
        rc = startWithLibrary(*s->kernel_, std::move(spec), loaded);
    } catch (const std::length_error& e) {
        error = std::string("cannot create the process: ") + e.what();
        return nullptr;
    }
    s->process_ = loaded.process;
    s->library_ = loaded.library;
    if (rc != 0) {
        error = "the library module QRXNL001 did not load";
        return nullptr;
    }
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
    FarPtr address = p.newSegment(4);
    if (address.isNull() ||
        session->thread().HostResolveEntry(session->library(), FarPtr::make(0, kModuleHandleOrdinal), address) != 0) {
        std::fprintf(stderr, "qrxnl: the library exports no NlModuleHandle (ordinal %u)\n", kModuleHandleOrdinal);
        return nullptr;
    }
    moduleHandle = readWord(p.segments(), readFar(p.segments(), address));
    return session;
}

Session::~Session() {
    process_ = nullptr;
    kernel_.reset();
}

std::vector<std::filesystem::path> toolModulePath(const std::vector<std::string>& given) {
    std::vector<std::filesystem::path> path(given.begin(), given.end());
    if (const char* env = std::getenv("QRX_MODULE_PATH")) {
        std::string list = env;
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) path.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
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
