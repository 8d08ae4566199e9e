#include "modules/qrxpsi16/problem_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace qrx::psi {

namespace {

constexpr off_t kTailChunk = 4096;

// The last report's number: the file is read backward from its end until a
// complete line parses as a report.
std::int32_t lastNumber(int fd) {
    off_t end = lseek(fd, 0, SEEK_END);
    std::string tail;
    off_t at = end;
    while (at > 0) {
        off_t start = at > kTailChunk ? at - kTailChunk : 0;
        std::string chunk(static_cast<std::size_t>(at - start), '\0');
        if (pread(fd, chunk.data(), chunk.size(), start) != static_cast<ssize_t>(chunk.size())) return 0;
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
        if (at == 0) break;
    }
    return 0;
}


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

std::optional<std::int32_t> appendReport(const std::filesystem::path& log, Json report) {
    std::error_code ec;
    if (log.has_parent_path()) std::filesystem::create_directories(log.parent_path(), ec);
    int fd = open(log.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return std::nullopt;
    }
    const std::int32_t number = nextNumber(lastNumber(fd));
    Json line{{"number", number}, {"time", utcTimestamp(std::chrono::system_clock::now())}};
    for (auto& [key, value] : report.items()) line[key] = std::move(value);
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    flock(fd, LOCK_UN);
    close(fd);
    if (!written) return std::nullopt;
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

}  // namespace qrx::psi
