#include "modules/qrxpsi16/problem_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>
#include <cstdio>
#include <ctime>
#include <vector>

namespace qrx::psi {

namespace {

// Another writer holds the log for the time of one report, a few
// milliseconds; one that holds it longer is not waited for.
constexpr auto kLockPatience = std::chrono::seconds(2);
constexpr auto kLockPause = std::chrono::milliseconds(1);

constexpr std::size_t kTailChunk = 64 * 1024;
// No report is longer than this (a request's texts come from 16-bit
// segments); a longer line is not one of ours and is not parsed.
constexpr std::size_t kLongestReport = 16 * 1024 * 1024;
// How far back the search goes before it gives up: a log whose end holds
// this much that is no report is not numbered on a guess.
constexpr std::uint64_t kSearchLimit = 64 * 1024 * 1024;

// The last report's number, read backward from the log's end in one pass:
// each line is looked at once, as soon as its start has been read, and the
// search ends at the first (last written) line that parses as a report.
// None when the log cannot be read or no report lies within the limit;
// 0 for a log that holds no report at all.
std::optional<std::int32_t> lastNumber(LogFile& log, std::uint64_t end) {
    std::string line;      // the part of the current line read so far
    bool tooLong = false;  // the current line has passed kLongestReport
    std::vector<char> chunk;
    auto tryLine = [&]() -> std::optional<std::int32_t> {
        std::optional<std::int32_t> n;
        if (!tooLong) n = reportNumber(std::string_view(line.data(), line.size()));
        line.clear();
        tooLong = false;
        return n;
    };
    std::uint64_t at = end;
    while (at > 0) {
        if (end - at >= kSearchLimit) return std::nullopt;
        const std::uint64_t start = at > kTailChunk ? at - kTailChunk : 0;
        chunk.resize(static_cast<std::size_t>(at - start));
        if (!log.readAt(start, chunk)) return std::nullopt;
        at = start;
        // Backward through the chunk; `line` holds its bytes reversed
        // until the line's start is found.
        std::size_t i = chunk.size();
        while (i > 0) {
            const auto* found = static_cast<const char*>(::memrchr(chunk.data(), '\n', i));
            const std::size_t from = found ? static_cast<std::size_t>(found - chunk.data()) + 1 : 0;
            if (!tooLong) {
                if (line.size() + (i - from) > kLongestReport) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.insert(line.end(), std::make_reverse_iterator(chunk.begin() + static_cast<std::ptrdiff_t>(i)),
                                std::make_reverse_iterator(chunk.begin() + static_cast<std::ptrdiff_t>(from)));
                }
            }
            if (!found) break;
            std::reverse(line.begin(), line.end());
            if (auto n = tryLine()) return n;
            i = from - 1;
        }
    }
    std::reverse(line.begin(), line.end());
    if (auto n = tryLine()) return n;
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

    // Waits a bounded time for the lock: a writer holds it for one report,
    // and a 16-bit program may hold a range of the log as long as it likes.
    bool lock() {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // Every byte a file can hold, but not the kernel's share markers
        // above 2^62, which a lock "to the end" would cover: that would shut
        // the kernel's own openers of the log out instead of making them wait.
        whole.l_len = off_t{1} << 62;
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        bool ofd = true;
        for (;;) {
            if (ofd) {
                if (::fcntl(fd_, F_OFD_SETLK, &whole) == 0) return true;
                if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) ofd = false;  // no such locks here
                else if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
            }
            if (!ofd) {
                if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
                if (errno != EWOULDBLOCK && errno != EINTR) return false;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(kLockPause);
        }
    }
    // Only a regular file keeps what is written to it: a FIFO or a device
    // would take every report and keep none.
    bool isRegularFile() {
        struct stat st;
        return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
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
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool truncate(std::uint64_t size) override {
        int rc;
        do rc = ::ftruncate(fd_, static_cast<off_t>(size));
        while (rc != 0 && errno == EINTR);
        return rc == 0;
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
    const std::optional<std::uint64_t> end = log.size();
    if (!end) return std::nullopt;
    const std::optional<std::int32_t> last = lastNumber(log, *end);
    if (!last) return std::nullopt;
    // A log whose last line is incomplete (a foreign writer's, or one that
    // could not be cut back) gets the report on a line of its own.
    char lastByte = '\n';
    if (*end > 0 && !log.readAt(*end - 1, std::span<char>(&lastByte, 1))) return std::nullopt;
    const std::int32_t number = nextNumber(*last);
    Json line{{"number", number}, {"time", utcTimestamp(std::chrono::system_clock::now())}};
    for (auto& [key, value] : report.items()) line[key] = std::move(value);
    const std::string text = (lastByte == '\n' ? "" : "\n") +
                             line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    if (!log.append(text)) {
        // A part of the line may have been written (a full disk, a size
        // limit): the log is cut back to what it was, so that the next
        // report neither joins the fragment nor takes this number again.
        log.truncate(*end);
        return std::nullopt;
    }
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
    const int fd = ::open(log.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return std::nullopt;
    HostLogFile file(fd);
    if (!file.isRegularFile() || !file.lock()) return std::nullopt;
    return appendReport(file, std::move(report));
}

}  // namespace qrx::psi
