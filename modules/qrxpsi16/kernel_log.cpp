#include "modules/qrxpsi16/kernel_log.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "frame/far_access.h"
#include "frame/host.h"
#include "frame/host_codes.h"
#include "frame/scope_exit.h"

namespace qrx::psi {

namespace {

// One scratch segment of 64 KB serves every transfer: the kernel's out
// words, the lock's range, the path, and the bytes read or written.
constexpr std::uint16_t kOutHandle = 0, kOutAction = 2, kOutCount = 4, kOutPosition = 8, kRange = 12;
constexpr std::uint16_t kPath = 32;
constexpr std::uint16_t kData = 0x1000;
constexpr std::size_t kMaxPath = kData - kPath - 1;
constexpr std::uint16_t kPiece = 0x8000;

// Open if it exists, create it if not; read and write, others may too (the
// lock keeps writers apart), and no child inherits it.
constexpr std::uint16_t kOpenOrCreate = 0x11;
constexpr std::uint16_t kMode = open_mode::kReadWrite | open_mode::kDenyNone | open_mode::kNoInherit;

// Another writer holds the log for the time of one report, a few
// milliseconds; one that holds it longer is not waited for.
constexpr auto kLockPatience = std::chrono::seconds(2);
constexpr auto kLockPause = std::chrono::milliseconds(1);

class KernelLogFile final : public LogFile {
public:
    KernelLogFile(CallContext& call, FarPtr scratch, std::uint16_t handle)
        : host_(call.host), memory_(call.memory), scratch_(scratch), handle_(handle) {}

    std::optional<std::uint64_t> size() override {
        if (host_.HostMoveFilePointer(handle_, 0, 2, scratch_ + kOutPosition) != code::kOk) return std::nullopt;
        return readLong(memory_, scratch_ + kOutPosition);
    }
    bool readAt(std::uint64_t offset, std::span<char> into) override {
        if (!seek(offset)) return false;
        while (!into.empty()) {
            const auto want = static_cast<std::uint16_t>(std::min<std::size_t>(into.size(), kPiece));
            if (host_.HostRead(handle_, scratch_ + kData, want, scratch_ + kOutCount) != code::kOk) return false;
            const std::uint16_t got = readWord(memory_, scratch_ + kOutCount);
            if (got != want) return false;
            auto bytes = readSpan(memory_, scratch_ + kData, got);
            std::copy(bytes.begin(), bytes.end(), into.begin());
            into = into.subspan(got);
        }
        return true;
    }
    bool append(std::string_view text) override {
        if (!size()) return false;  // the pointer at the end, where the lock holder alone writes
        while (!text.empty()) {
            const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), kPiece));
            writeText(memory_, scratch_ + kData, text.substr(0, n));
            if (host_.HostWrite(handle_, scratch_ + kData, n, scratch_ + kOutCount) != code::kOk) return false;
            if (readWord(memory_, scratch_ + kOutCount) != n) return false;
            text.remove_prefix(n);
        }
        return true;
    }

    // The kernel offers no service that shortens a file; a fragment stays,
    // and the next writer begins its report on a line of its own.
    bool truncate(std::uint64_t) override { return false; }

private:
    bool seek(std::uint64_t offset) {
        if (offset > 0x7FFFFFFF) return false;
        return host_.HostMoveFilePointer(handle_, static_cast<std::int32_t>(offset), 0, scratch_ + kOutPosition) ==
               code::kOk;
    }

    Host& host_;
    const Memory& memory_;
    FarPtr scratch_;
    std::uint16_t handle_;
};

void writePath(const Memory& memory, FarPtr at, std::string_view path) {
    writeText(memory, at, path);
    writeByte(memory, at + static_cast<std::uint16_t>(path.size()), 0);
}

// Makes each directory on the way to the log, as the Linux side does; a
// refusal is the open's to report.
void makeDirectories(Host& host, const Memory& memory, FarPtr at, std::string_view path) {
    for (std::size_t cut = path.find_first_of("\\/"); cut != std::string_view::npos;
         cut = path.find_first_of("\\/", cut + 1)) {
        const std::string_view directory = path.substr(0, cut);
        if (directory.empty() || directory.back() == ':') continue;  // a root
        writePath(memory, at, directory);
        host.HostMakeDir(at, 0);
    }
}

bool lockWhole(Host& host, std::uint16_t handle, FarPtr range) {
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        const std::uint16_t rc = host.HostLockRange(handle, FarPtr{}, range);
        if (rc == code::kOk) return true;
        if (rc != code::kLockViolation || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kLockPause);
    }
}

}  // namespace

std::optional<std::int32_t> appendReportThroughKernel(CallContext& call, std::string_view path, Json report) {
    if (path.empty() || path.size() > kMaxPath || path.find('\0') != std::string_view::npos) return std::nullopt;
    Host& host = call.host;
    const Memory& memory = call.memory;
    Selector selector = 0;
    {
        LocalFrame out(call, 2);
        if (host.HostAllocSegment(0, out.at(), 0) != code::kOk) return std::nullopt;
        selector = readWord(memory, out.at());
    }
    ScopeExit freeScratch([&] { host.HostFreeSegment(selector); });
    const FarPtr scratch = FarPtr::make(selector, 0);

    auto open = [&] {
        writePath(memory, scratch + kPath, path);
        return host.HostOpen(scratch + kPath, scratch + kOutHandle, scratch + kOutAction, 0, 0, kOpenOrCreate, kMode,
                             0);
    };
    std::uint16_t rc = open();
    if (rc == code::kPathNotFound) {
        makeDirectories(host, memory, scratch + kPath, path);
        rc = open();
    }
    if (rc != code::kOk) return std::nullopt;
    const std::uint16_t handle = readWord(memory, scratch + kOutHandle);
    ScopeExit close([&] { host.HostClose(handle); });  // the lock goes with the handle

    writeLong(memory, scratch + kRange, 0);
    writeLong(memory, scratch + kRange + 4, 0xFFFFFFFF);
    if (!lockWhole(host, handle, scratch + kRange)) return std::nullopt;
    KernelLogFile log(call, scratch, handle);
    return appendReport(log, std::move(report));
}

}  // namespace qrx::psi
