// Message retrieval cost, one message per iteration, over the same 809
// message texts (20 to 120 bytes each) taken round-robin:
//
//   BM_NlGetMessage/insertions:0  NlGetMessage (ordinal 182) called through
//       the thread's dispatcher, the file found once along DPATH and then
//       served from the per-process file table; the %1 marker is left alone.
//   BM_NlGetMessage/insertions:1  The same with one insertion text, which
//       adds the scratch segment and the kernel's insertion service.
//   BM_NlGetMessageSnapshot/insertions:0 and 1  The same calls on a kernel
//       whose read-only opens of small files serve reads from a snapshot
//       taken at open (KernelConfig::readSnapshotLimit): no system call.
//   BM_Catgets                    The C library's catalogue look-up over a
//       catalogue of the same texts made by gencat, the text left where the
//       catalogue holds it.
//   BM_CatgetsCopyPrefix          catgets plus what NlGetMessage must do on
//       top of a look-up: the message identifier (component, four digits,
//       type letter, ": ") and the text copied into the caller's buffer.
//   BM_PreadFloor                 The least any reader of the compiled file
//       must do: three positioned reads on a plain Linux descriptor (header,
//       index pair, record), with no kernel or segment layer in between.
//   BM_HostServices               The same three reads through the kernel's
//       seek and read services on a handle it opened, into segment memory:
//       the floor plus the kernel's own cost, without the library's.
//   BM_HostServicesSnapshot       The same on the snapshot kernel: the six
//       services NlGetMessage calls, with no system call, and nothing else.
//
// msg_time is the time per message; syscalls_per_msg counts the Linux calls
// made per message (as the kernel's file layer counts them, or by the floor's
// loop itself).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <nl_types.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "messages/messages.h"
#include "tests/support/temp_dir.h"
#include "msgfile/msgfile.h"
#include "zephos/file_system.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

extern char** environ;

namespace qrx {
namespace {

constexpr std::uint16_t kMessageCount = 809;
constexpr std::uint16_t kFirst = 1;
constexpr std::uint16_t kBufferLength = 256;
constexpr std::uint16_t kGetMessage = 182;
constexpr const char* kInsertion = "C:\\DATA\\REPORT.TXT";

// A fixed pseudo-random sequence, so every run measures the same texts.
class Sequence {
public:
    std::uint32_t next(std::uint32_t bound) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

private:
    std::uint32_t state_ = 0x2545F491u;
};

// Sentences of 20 to 120 bytes from a small vocabulary, each with one %1
// marker near its start, as the product's messages name the object they
// are about.
std::vector<std::string> makeTexts() {
    static const char* const kWords[] = {
        "the", "file", "cannot", "be", "opened", "because", "drive", "is", "not", "ready",
        "country", "code", "page", "conversion", "table", "character", "set", "date", "time",
        "format", "separator", "system", "message", "request", "was", "refused", "by", "for",
        "this", "process", "directory", "name", "too", "long", "currency", "symbol", "upper",
        "case", "collating", "sequence", "installed", "specified", "value", "out", "of", "range",
        "and", "has", "been", "replaced", "default", "keyboard", "layout", "printer", "unknown"};
    constexpr std::uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
    Sequence seq;
    std::vector<std::string> texts;
    texts.reserve(kMessageCount);
    for (std::uint16_t i = 0; i < kMessageCount; ++i) {
        const std::size_t length = 20 + seq.next(101);
        const std::uint32_t markerAt = seq.next(3);
        std::string s;
        for (std::uint32_t w = 0; s.size() + 1 < length; ++w) {
            if (!s.empty()) s += ' ';
            s += w == markerAt ? "%1" : kWords[seq.next(kWordCount)];
        }
        s.resize(length - 1);
        while (s.back() == ' ') s.back() = 'x';
        s += '.';
        s[0] = static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 32 : s[0]);
        texts.push_back(std::move(s));
    }
    return texts;
}

bool runGencat(const std::string& catalogue, const std::string& source, std::string& error) {
    const char* argv[] = {"gencat", catalogue.c_str(), source.c_str(), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "gencat", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) {
        error = std::string("cannot start gencat: ") + std::strerror(rc);
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "gencat failed";
        return false;
    }
    return true;
}

// Everything the benchmarks share, made once: the texts, the compiled file
// on drive C:, the kernel with the library loaded, the gencat catalogue and
// a plain descriptor. Every way of reading is checked against the texts
// before anything is timed.
// A kernel over drive C: with the library loaded, and the far pointers
// NlGetMessage is called with.
struct Caller {
    std::unique_ptr<zephos::Kernel> kernel;
    zephos::Process* process = nullptr;
    zephos::Thread* thread = nullptr;
    std::uint16_t library = 0;
    FarPtr name, buffer, outLength, noInsertions, oneInsertion;
    std::uint16_t handle = 0;  // the file opened through the kernel, for BM_HostServices
    FarPtr scratch;            // header, index pair and the words the services report through

    bool boot(const std::filesystem::path& drive, std::uint32_t snapshotLimit) {
        zephos::KernelConfig config;
        config.drives = {{'C', drive}};
        config.readSnapshotLimit = snapshotLimit;
        kernel = std::make_unique<zephos::Kernel>(std::move(config));
        tool::offerLibrary(*kernel);
        zephos::ProcessSpec spec;
        spec.environment = {"DPATH=C:\\MSG"};
        tool::LoadedLibrary loaded;
        const std::uint16_t rc = tool::startWithLibrary(*kernel, std::move(spec), loaded);
        process = loaded.process;
        thread = loaded.thread;
        library = loaded.library;
        if (rc != 0) return false;
        name = process->newString("BENCH.MSG");
        buffer = process->newSegment(kBufferLength);
        outLength = process->newSegment(2);
        noInsertions = process->newSegment(4);
        oneInsertion = process->newSegment(4);
        writeFar(process->segments(), oneInsertion, process->newString(kInsertion));
        scratch = process->newSegment(64);
        const FarPtr path = process->newString("C:\\MSG\\BENCH.MSG");
        constexpr std::uint16_t mode = open_mode::kReadOnly | open_mode::kDenyNone | open_mode::kNoInherit;
        if (thread->HostOpen(path, scratch, scratch + 2, 0, 0, open_flag::kOpenIfExists, mode, 0) != 0) return false;
        handle = readWord(process->segments(), scratch);
        return true;
    }
    std::uint16_t getMessage(std::uint16_t number, FarPtr insertions, std::uint16_t count) {
        CallOutcome r = thread->call(library, kGetMessage,
                                     {insertions, count, buffer, kBufferLength, number, name, outLength});
        return r.returned() ? r.regs.ax : 0xFFFF;
    }
    std::string bytesAt(FarPtr at, std::size_t length) const {
        auto bytes = readSpan(process->segments(), at, static_cast<std::uint32_t>(length));
        return {bytes.begin(), bytes.end()};
    }
    // The floor's three reads through the kernel's services: seek and read
    // the header, seek and read the index pair, seek and read the record
    // into the buffer segment. 0, or the first failing code.
    std::uint16_t readThroughHost(std::uint16_t number, std::size_t& length) const {
        const Memory& mem = process->segments();
        const FarPtr header = scratch, entries = scratch + 32, position = scratch + 40, count = scratch + 44;
        auto readExactly = [&](FarPtr into, std::uint16_t bytes) -> std::uint16_t {
            if (std::uint16_t rc = thread->HostRead(handle, into, bytes, count)) return rc;
            return readWord(mem, count) == bytes ? code::kOk : code::kReadFault;
        };
        if (std::uint16_t rc = thread->HostMoveFilePointer(handle, 0, 0, position)) return rc;
        if (std::uint16_t rc = readExactly(header, kMessageFileHeaderSize)) return rc;
        auto h = readSpan(mem, header, kMessageFileHeaderSize);
        const std::uint16_t first = static_cast<std::uint16_t>(h[13] | (h[14] << 8));
        const std::uint16_t width = h[15] != 0 ? 2 : 4;
        if (number < first || number - first > (h[11] | (h[12] << 8))) return code::kMessageNotFound;
        if (std::uint16_t rc = thread->HostMoveFilePointer(handle, width * (number - first), 1, position)) return rc;
        if (std::uint16_t rc = readExactly(entries, static_cast<std::uint16_t>(2 * width))) return rc;
        auto e = readSpan(mem, entries, 2u * width);
        std::uint32_t start = 0, end = 0;
        for (int b = width - 1; b >= 0; --b) {
            start = (start << 8) | e[b];
            end = (end << 8) | e[width + b];
        }
        if (end < start) return code::kMessageFileFormat;
        const auto wanted = static_cast<std::uint16_t>(std::min<std::uint32_t>(end - start, kBufferLength));
        if (std::uint16_t rc = thread->HostMoveFilePointer(handle, static_cast<std::int32_t>(start), 0, position)) return rc;
        if (std::uint16_t rc = readExactly(buffer, wanted)) return rc;
        length = wanted;
        return code::kOk;
    }
};

struct Setup {
    test::TempDir dir;
    std::vector<std::string> texts = makeTexts();
    std::string error;

    Caller plain;     // every read a positioned read
    Caller snapshot;  // the file read once, at open

    nl_catd catalogue = reinterpret_cast<nl_catd>(-1);
    int fd = -1;

    Setup() {
        if (!writeMessageFile() || !bootKernel() || !makeCatalogue()) return;
        fd = ::open((dir.path() / "MSG" / "BENCH.MSG").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open the message file";
            return;
        }
        verify();
    }
    ~Setup() {
        if (fd >= 0) ::close(fd);
        if (catalogue != reinterpret_cast<nl_catd>(-1)) catclose(catalogue);
    }

    static char typeOf(std::uint16_t i) { return "EWIEI"[i % 5]; }

    bool writeMessageFile() {
        msgfile::Catalog catalog{"BNC", kFirst, false, {}};
        for (std::uint16_t i = 0; i < kMessageCount; ++i)
            catalog.records.push_back(typeOf(i) + texts[i] + "\r\n");
        msgfile::Error why;
        auto bytes = msgfile::build(catalog, why);
        if (!bytes) {
            error = "cannot build the message file: " + why.message;
            return false;
        }
        dir.write("MSG/BENCH.MSG", {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        return true;
    }

    bool bootKernel() {
        if (!plain.boot(dir.path(), 0) || !snapshot.boot(dir.path(), 1u << 20)) {
            error = "cannot load the library";
            return false;
        }
        return true;
    }

    bool makeCatalogue() {
        const std::string source = (dir.path() / "bench.msgsrc").string();
        const std::string compiled = (dir.path() / "bench.cat").string();
        {
            std::ofstream out(source, std::ios::binary);
            out << "$set 1\n";
            for (std::uint16_t i = 0; i < kMessageCount; ++i) out << (kFirst + i) << ' ' << texts[i] << '\n';
        }
        if (!runGencat(compiled, source, error)) return false;
        catalogue = catopen(compiled.c_str(), NL_CAT_LOCALE);
        if (catalogue == reinterpret_cast<nl_catd>(-1)) {
            error = "catopen failed";
            return false;
        }
        return true;
    }

    void verify() {
        for (std::uint16_t i = 0; i < kMessageCount && error.empty(); ++i) {
            const std::uint16_t number = kFirst + i;
            const std::string& text = texts[i];
            char id[16];
            std::snprintf(id, sizeof id, "BNC%04u%c: ", static_cast<unsigned>(number), typeOf(i));
            // The delivered text ends in a zero byte in place of its line feed.
            const std::string expected = id + text + "\r" + std::string(1, '\0');
            for (Caller* c : {&plain, &snapshot}) {
                for (int insertions = 0; insertions < 2; ++insertions) {
                    std::uint16_t rc = c->getMessage(number, insertions ? c->oneInsertion : c->noInsertions,
                                                     static_cast<std::uint16_t>(insertions));
                    std::string want = expected;
                    if (insertions) want.replace(want.find("%1"), 2, kInsertion);
                    if (rc != 0 || c->bytesAt(c->buffer, readWord(c->process->segments(), c->outLength)) != want)
                        error = "NlGetMessage gave the wrong text for message " + std::to_string(number);
                }
            }
            char withPrefix[kBufferLength];
            const std::size_t made = copyWithPrefix(number, i, withPrefix);
            if (std::string(withPrefix, made) != id + text)
                error = "the catgets peer built the wrong text for message " + std::to_string(number);
            const char* fromCatalogue = catgets(catalogue, 1, number, nullptr);
            if (fromCatalogue == nullptr || text != fromCatalogue)
                error = "catgets gave the wrong text for message " + std::to_string(number);
            char record[kBufferLength];
            std::size_t length = 0;
            if (readFloor(number, record, length) != 3 || std::string(record, length) != typeOf(i) + text + "\r\n")
                error = "the plain reads gave the wrong record for message " + std::to_string(number);
            for (Caller* c : {&plain, &snapshot})
                if (c->readThroughHost(number, length) != 0 || c->bytesAt(c->buffer, length) != typeOf(i) + text + "\r\n")
                    error = "the kernel's services gave the wrong record for message " + std::to_string(number);
        }
    }

    // The catgets peer's share of NlGetMessage's work: the identifier
    // "BNCnnnnT: " and the text, zero-terminated, in the caller's buffer.
    // The length written, the zero byte not counted.
    std::size_t copyWithPrefix(std::uint16_t number, std::uint16_t index, char* into) const {
        const char* text = catgets(catalogue, 1, number, nullptr);
        if (text == nullptr) return 0;
        std::memcpy(into, "BNC", 3);
        unsigned n = number;
        for (int d = 6; d >= 3; --d, n /= 10) into[d] = static_cast<char>('0' + n % 10);
        into[7] = typeOf(index);
        into[8] = ':';
        into[9] = ' ';
        const std::size_t length = std::min<std::size_t>(std::strlen(text), kBufferLength - 11);
        std::memcpy(into + 10, text, length);
        into[10 + length] = '\0';
        return 10 + length;
    }

    // Header, index pair and record by three positioned reads; the number of
    // reads made, or 0 when any failed or the number lies outside the file.
    int readFloor(std::uint16_t number, char* into, std::size_t& length) const {
        std::uint8_t header[kMessageFileHeaderSize];
        if (::pread(fd, header, sizeof header, 0) != sizeof header) return 0;
        const std::uint16_t count = static_cast<std::uint16_t>(header[11] | (header[12] << 8));
        const std::uint16_t first = static_cast<std::uint16_t>(header[13] | (header[14] << 8));
        if (number < first || number - first > count) return 0;
        const int width = header[15] != 0 ? 2 : 4;
        std::uint8_t entries[8];
        const off_t at = static_cast<off_t>(sizeof header) + static_cast<off_t>(width) * (number - first);
        if (::pread(fd, entries, 2 * width, at) != 2 * width) return 0;
        std::uint32_t start = 0, end = 0;
        for (int b = width - 1; b >= 0; --b) {
            start = (start << 8) | entries[b];
            end = (end << 8) | entries[width + b];
        }
        if (end < start) return 0;
        length = std::min<std::size_t>(end - start, kBufferLength);
        if (::pread(fd, into, length, start) != static_cast<ssize_t>(length)) return 0;
        return 3;
    }

};

Setup& setup() {
    static Setup shared;
    return shared;
}

void perMessage(benchmark::State& state) {
    state.counters["msg_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations());
}

void getMessages(benchmark::State& state, Caller Setup::*which) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    Caller& c = s.*which;
    const auto count = static_cast<std::uint16_t>(state.range(0));
    const FarPtr insertions = count ? c.oneInsertion : c.noInsertions;
    zephos::Thread& thread = *c.thread;
    const std::uint64_t callsBefore = c.kernel->files().posixCalls();
    std::uint16_t i = 0;
    for (auto _ : state) {
        const auto number = static_cast<std::uint16_t>(kFirst + i);
        if (++i == kMessageCount) i = 0;
        CallOutcome r = thread.call(c.library, kGetMessage,
                                    {insertions, count, c.buffer, kBufferLength, number, c.name, c.outLength});
        if (!r.returned() || r.regs.ax != 0) {
            state.SkipWithError("NlGetMessage failed");
            break;
        }
    }
    const std::uint64_t calls = c.kernel->files().posixCalls() - callsBefore;
    state.counters["syscalls_per_msg"] =
        static_cast<double>(calls) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    perMessage(state);
}

void BM_NlGetMessage(benchmark::State& state) { getMessages(state, &Setup::plain); }
BENCHMARK(BM_NlGetMessage)->ArgName("insertions")->Arg(0)->Arg(1);

void BM_NlGetMessageSnapshot(benchmark::State& state) { getMessages(state, &Setup::snapshot); }
BENCHMARK(BM_NlGetMessageSnapshot)->ArgName("insertions")->Arg(0)->Arg(1);

void BM_Catgets(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::uint16_t i = 0;
    for (auto _ : state) {
        const int number = kFirst + i;
        if (++i == kMessageCount) i = 0;
        const char* text = catgets(s.catalogue, 1, number, nullptr);
        if (text == nullptr) {
            state.SkipWithError("catgets failed");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
    perMessage(state);
}
BENCHMARK(BM_Catgets);

void BM_CatgetsCopyPrefix(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    char buffer[kBufferLength];
    std::uint16_t i = 0;
    for (auto _ : state) {
        const auto number = static_cast<std::uint16_t>(kFirst + i);
        const std::uint16_t index = i;
        if (++i == kMessageCount) i = 0;
        if (s.copyWithPrefix(number, index, buffer) == 0) {
            state.SkipWithError("catgets failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    perMessage(state);
}
BENCHMARK(BM_CatgetsCopyPrefix);

void BM_PreadFloor(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    char buffer[kBufferLength];
    std::uint64_t reads = 0;
    std::uint16_t i = 0;
    for (auto _ : state) {
        const auto number = static_cast<std::uint16_t>(kFirst + i);
        if (++i == kMessageCount) i = 0;
        std::size_t length = 0;
        const int made = s.readFloor(number, buffer, length);
        if (made == 0) {
            state.SkipWithError("pread failed");
            break;
        }
        reads += static_cast<std::uint64_t>(made);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.counters["syscalls_per_msg"] =
        static_cast<double>(reads) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    perMessage(state);
}
BENCHMARK(BM_PreadFloor);

void hostServices(benchmark::State& state, Caller Setup::*which) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    Caller& c = s.*which;
    const std::uint64_t callsBefore = c.kernel->files().posixCalls();
    std::uint16_t i = 0;
    for (auto _ : state) {
        const auto number = static_cast<std::uint16_t>(kFirst + i);
        if (++i == kMessageCount) i = 0;
        std::size_t length = 0;
        if (c.readThroughHost(number, length) != 0) {
            state.SkipWithError("the kernel's services failed");
            break;
        }
    }
    const std::uint64_t calls = c.kernel->files().posixCalls() - callsBefore;
    state.counters["syscalls_per_msg"] =
        static_cast<double>(calls) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    perMessage(state);
}

void BM_HostServices(benchmark::State& state) { hostServices(state, &Setup::plain); }
BENCHMARK(BM_HostServices);
void BM_HostServicesSnapshot(benchmark::State& state) { hostServices(state, &Setup::snapshot); }
BENCHMARK(BM_HostServicesSnapshot);

}  // namespace
}  // namespace qrx
