// A kernel and one fresh process with the library loaded, set up from the
// Linux environment and the command line: drive mappings, DPATH, the
// current directory, and the embedded default message files.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::tool {

struct SessionOptions {
    std::vector<std::string> drives;          // "X=/linux/dir"
    std::optional<std::string> dpath;         // a Zephos list, or Linux directories joined by ':'
    std::optional<std::string> currentDirectory;  // a Linux directory; default the Linux one
    bool embedded = true;  // put the built-in QRX.MSG at the end of DPATH
    bool followLinks = false;  // follow symbolic links out of a drive's root
    bool trace = false;
    // The process's command line: the program's Linux file, named by its
    // Zephos path (or a name on C: when no drive holds it), and the
    // arguments; where its segments live (null: the stand-in's own table;
    // qrxnl run passes an emulated processor's).
    std::optional<std::filesystem::path> programFile;
    std::string arguments;
    std::shared_ptr<zephos::SegmentSpace> segments;
    std::uint16_t codePage = 437;  // the process's code page (437, 850 or 932)
    std::vector<std::filesystem::path> modulePath;  // where the kernel finds modules such as QRXPSI16
};

// Where the tool's kernel finds modules such as QRXPSI16: the directories
// given on the command line, then $QRX_MODULE_PATH (joined by ':'), then
// the tool's own directory and the build's.
std::vector<std::filesystem::path> toolModulePath(const std::vector<std::string>& given);

class Session {
public:
    // Fails with a message a person can act on.
    static std::unique_ptr<Session> open(const SessionOptions& options, std::string& error);
    // A session for the resource commands, and the handle the library's
    // load-time entry published in NlModuleHandle (ordinal 16), through
    // which a tool reaches the resources; none, with a message on stderr,
    // when either fails.
    static std::unique_ptr<Session> openForResources(std::uint16_t& moduleHandle);
    ~Session();

    zephos::Kernel& kernel() { return *kernel_; }
    zephos::Process& process() { return *process_; }
    zephos::Thread& thread() { return process_->mainThread(); }
    std::uint16_t library() const { return library_; }
    const std::string& dpath() const { return dpath_; }
    // The read-only drive of the built-in files; 0 when there is none.
    char builtInDrive() const { return builtInDrive_; }

private:
    Session() = default;
    // Throws a Failure with the reason.
    static std::unique_ptr<Session> openOrFail(const SessionOptions& options);
    std::unique_ptr<zephos::Kernel> kernel_;
    zephos::Process* process_ = nullptr;
    std::uint16_t library_ = 0;
    std::string dpath_;
    char builtInDrive_ = 0;
};

}  // namespace qrx::tool
