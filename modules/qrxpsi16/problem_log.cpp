#include "modules/qrxpsi16/problem_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace qrx::psi {

namespace {

constexpr std::uint64_t kTailChunk = 4096;

// The last report's number: the log is read backward from its end until a
// complete line parses as a report.
std::optional<std::int32_t> lastNumber(LogFile& log) {
    const std::optional<std::uint64_t> end = log.size();
    if (!end) return std::nullopt;
    std::string tail;
    std::uint64_t at = *end;
    while (at > 0) {
        const std::uint64_t start = at > kTailChunk ? at - kTailChunk : 0;
        std::string chunk(static_cast<std::size_t>(at - start), '\0');
        if (!log.readAt(start, chunk)) return std::nullopt;
        tail.insert(0, chunk);
        at = start;
        // Try every complete line of what has been read, last first.
        std::size_t lineEnd = tail.size();
        while (lineEnd > 0) {
            std::size_t lineStart = tail.rfind('\n', lineEnd - 1);
            bool complete = lineStart != std::string::npos || at == 0;
            if (!complete) break;
            std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
            if (auto n = reportNumber(std::string_view(tail).substr(from, lineEnd - from))) return *n;
            if (lineStart == std::string::npos) break;
            lineEnd = lineStart;
        }
    }
    return 0;
}

// A log at a Linux path, under an open-file-description lock of the whole
// file: the lock the kernel takes for a Zephos writer of the same file
// conflicts with it, in this Linux process and in any other.
class HostLogFile final : public LogFile {
public:
    explicit HostLogFile(int fd) : fd_(fd) {}
    ~HostLogFile() override { ::close(fd_); }  // the lock goes with the descriptor
    HostLogFile(const HostLogFile&) = delete;
    HostLogFile& operator=(const HostLogFile&) = delete;

    bool lock() {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // Every byte a file can hold, but not the kernel's share markers
        // above 2^62, which a lock "to the end" would cover: that would shut
        // the kernel's own openers of the log out instead of making them wait.
        whole.l_len = off_t{1} << 62;
        while (::fcntl(fd_, F_OFD_SETLKW, &whole) != 0) {
            if (errno == EINTR) continue;
            return ::flock(fd_, LOCK_EX) == 0;  // a file system without such locks
        }
        return true;
    }
    std::optional<std::uint64_t> size() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }
    bool readAt(std::uint64_t offset, std::span<char> into) override {
        return ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(into.size());
    }
    bool append(std::string_view text) override {
        return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    int fd_;
};

// Numbers run 1, 2, ... and wrap from the largest back to 1, so they never
// become 0 or -1, which the library's callers read as "nothing sent" and
// "no module".
std::int32_t nextNumber(std::int32_t last) {
    return (last <= 0 || last == INT32_MAX) ? 1 : last + 1;
}

}  // namespace

std::optional<std::int32_t> reportNumber(std::string_view line) {
    if (line.empty() || line.front() != '{') return std::nullopt;
    Json parsed = Json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto it = parsed.find("number");
    if (it == parsed.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int32_t>();
}

std::string logPathFor(std::string_view variable, std::string_view value, char separator) {
    std::string path(value);
    auto join = [&](std::string_view part) {
        if (path.back() != '/' && path.back() != separator) path += separator;
        path += part;
    };
    if (variable == "XDG_STATE_HOME") {
        join("qrx");
        join("problems.jsonl");
    } else if (variable == "HOME") {
        for (std::string_view part : {".local", "state", "qrx", "problems.jsonl"}) join(part);
    }
    return path;
}

std::optional<std::int32_t> appendReport(LogFile& log, Json report) {
    const std::optional<std::int32_t> last = lastNumber(log);
    if (!last) return std::nullopt;
    const std::int32_t number = nextNumber(*last);
    Json line{{"number", number}, {"time", utcTimestamp(std::chrono::system_clock::now())}};
    for (auto& [key, value] : report.items()) line[key] = std::move(value);
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    if (!log.append(text)) return std::nullopt;
    return number;
}

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    // strftime bounds what it writes, where a printf of the fields would
    // have to allow for any int in each.
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    const auto ms = static_cast<unsigned>(millis);
    return std::string(text, n) + '.' + static_cast<char>('0' + ms / 100) + static_cast<char>('0' + ms / 10 % 10) +
           static_cast<char>('0' + ms % 10) + 'Z';
}

std::optional<std::int32_t> appendReport(const std::filesystem::path& log, Json report) {
    std::error_code ec;
    if (log.has_parent_path()) std::filesystem::create_directories(log.parent_path(), ec);
    const int fd = ::open(log.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    HostLogFile file(fd);
    if (!file.lock()) return std::nullopt;
    return appendReport(file, std::move(report));
}

}  // namespace qrx::psi
