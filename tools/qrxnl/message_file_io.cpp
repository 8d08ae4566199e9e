/*
 * Turns a file name from the command line into message-file bytes, and writes a built file out.
 * Both readers try the two built-in names first, so those never reach the disk; any other name,
 * even another builtin: one, is opened as a path. One reader hands back a source that fetches
 * pieces on demand, the other the whole file as a span.
 */
#include "tools/qrxnl/message_file_io.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/input_file.h"
#include "tools/common/output_file.h"
#include "zephos/system_messages.h"

namespace qrx::embedded {
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::tool {

namespace {

using namespace exit_status;

std::optional<std::span<const std::uint8_t>> builtInFile(const std::string& name) {
    if (name == "builtin:QRX.MSG") return embedded::embeddedProductMessages();
    if (name == "builtin:HSM001.MSG") return zephos::builtInSystemMessages();
    return std::nullopt;
}

// Owns the descriptor and closes it once; a copy would close it a second time, so copying is
// deleted.
class PositionedFile final : public msgfile::FileSource {
public:
    PositionedFile(int fd, std::uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    ~PositionedFile() override { ::close(fd_); }
    PositionedFile(const PositionedFile&) = delete;
    PositionedFile& operator=(const PositionedFile&) = delete;

    std::uint64_t size() const override { return size_; }
    // Loops because pread may return less than asked: 60 of 100 bytes at offset 40 leaves 40 to
    // fetch at offset 100. After a failure `into` may be partly filled.
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& why) override {
        while (!into.empty()) {
            const ssize_t n = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Zero means end of file and sets no errno, so it gets its own text.
                why = n == 0 ? path_ + ": the file ended early (changed while read?)" : systemError(path_, errno);
                return false;
            }
            into = into.subspan(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
    // Taken at opening and not refreshed.
    std::uint64_t size_;
    std::string path_;
};

}  // namespace

std::unique_ptr<msgfile::FileSource> openMessageFile(const std::string& name) {
    if (const auto bytes = builtInFile(name)) return std::make_unique<msgfile::MemorySource>(*bytes);
    std::uint64_t size = 0;
    const int fd = openRegularFile(name, size);
    return std::make_unique<PositionedFile>(fd, size, name);
}

// The span may point into `owned`, so the caller keeps that vector alive and unchanged while using
// it; a built-in file leaves it untouched.
std::span<const std::uint8_t> readMessageFile(const std::string& name, std::vector<std::uint8_t>& owned) {
    if (const auto bytes = builtInFile(name)) return *bytes;
    owned = readRegularFile(name);
    return owned;
}

void writeMessageFile(std::span<const std::uint8_t> file, const std::string& output) {
    std::string why;
    if (!writeOutput(output, {reinterpret_cast<const char*>(file.data()), file.size()}, why))
        fail(kFailure, "cannot write " + why);
}

std::FILE* statisticsStream(const std::string& output) { return output == "-" ? stderr : stdout; }

std::string shownOutput(const std::string& output) { return output == "-" ? "standard output" : output; }

}  // namespace qrx::tool
