// File transfer cost through the library against the plain Linux calls,
// in the same run, over a 1 MiB file in a temporary directory:
//
//   BM_NlRead/N, BM_NlWrite/N  NlRead (ordinal 54) and NlWrite (92) of N
//       bytes called by ordinal through the thread's dispatcher, on a handle
//       opened with NlOpen, walking the file and moving back to its start
//       with NlSeek when the next block would pass its end.
//   BM_Pread/N, BM_Pwrite/N    pread and pwrite of N bytes at the same
//       offsets on a plain descriptor, from and into a host buffer.
//   BM_LockCheck/locks:L       the check that every transfer makes against
//       the file's byte-range locks: L = 0 the file has none (the usual
//       case, one atomic load), L = 1 another handle holds a range that the
//       transfer does not touch (the table is searched under its lock).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "tests/support/temp_dir.h"
#include "zephos/kernel.h"
#include "zephos/range_locks.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

namespace qrx {
namespace {

constexpr std::uint32_t kFileSize = 1 << 20;
constexpr std::uint16_t kRead = 54, kWrite = 92, kSeek = 41, kOpen = 52;

struct Setup {
    test::TempDir dir;
    std::unique_ptr<zephos::Kernel> kernel;
    zephos::Process* process = nullptr;
    std::uint16_t library = 0;
    std::uint16_t handle = 0;
    int fd = -1;
    FarPtr buffer;
    std::vector<std::uint8_t> hostBuffer = std::vector<std::uint8_t>(0xFFFF, 'h');

    Setup() {
        dir.write("data.bin", std::string(kFileSize, 'd'));
        zephos::KernelConfig config;
        config.drives = {{'C', dir.path()}};
        kernel = std::make_unique<zephos::Kernel>(config);
        tool::offerLibrary(*kernel);
        tool::LoadedLibrary loaded;
        tool::startWithLibrary(*kernel, {}, loaded);
        process = loaded.process;
        library = loaded.library;
        buffer = process->newSegment(0x10000);
        handle = process->mainThread().call(library, kOpen, {process->newString("data.bin"), 0x0002, 0}).regs.ax;
        fd = ::open((dir.path() / "data.bin").c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Setup() { ::close(fd); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void transfer(benchmark::State& state, std::uint16_t ordinal) {
    Setup& s = setup();
    zephos::Thread& t = s.process->mainThread();
    const auto size = static_cast<std::uint16_t>(state.range(0));
    t.call(s.library, kSeek, {s.handle, 0, 0});
    std::uint32_t at = 0;
    for (auto _ : state) {
        if (at + size > kFileSize) {
            t.call(s.library, kSeek, {s.handle, 0, 0});
            at = 0;
        }
        CallOutcome r = t.call(s.library, ordinal, {s.handle, s.buffer, size});
        if (r.regs.ax != size) state.SkipWithError("short transfer");
        at += size;
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void plain(benchmark::State& state, bool write) {
    Setup& s = setup();
    const auto size = static_cast<std::size_t>(state.range(0));
    std::uint32_t at = 0;
    for (auto _ : state) {
        if (at + size > kFileSize) at = 0;
        ssize_t n = write ? ::pwrite(s.fd, s.hostBuffer.data(), size, at) : ::pread(s.fd, s.hostBuffer.data(), size, at);
        if (n != static_cast<ssize_t>(size)) state.SkipWithError("short transfer");
        benchmark::DoNotOptimize(s.hostBuffer.data());
        at += static_cast<std::uint32_t>(size);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_NlRead(benchmark::State& state) { transfer(state, kRead); }
void BM_NlWrite(benchmark::State& state) { transfer(state, kWrite); }
void BM_Pread(benchmark::State& state) { plain(state, false); }
void BM_Pwrite(benchmark::State& state) { plain(state, true); }
BENCHMARK(BM_NlRead)->Arg(4096)->Arg(61440);
BENCHMARK(BM_Pread)->Arg(4096)->Arg(61440);
BENCHMARK(BM_NlWrite)->Arg(4096)->Arg(61440);
BENCHMARK(BM_Pwrite)->Arg(4096)->Arg(61440);

void BM_LockCheck(benchmark::State& state) {
    zephos::RangeLocks locks;
    // Owners are only compared, never followed: any two distinct addresses do.
    const auto* reader = reinterpret_cast<const zephos::OpenFile*>(&locks);
    const auto* holder = reinterpret_cast<const zephos::OpenFile*>(&state);
    if (state.range(0) != 0) locks.lock(holder, 1 << 20, 10);
    std::uint64_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(locks.allows(reader, at, 4096));
        at = (at + 4096) & 0xFFFFF;
    }
}
BENCHMARK(BM_LockCheck)->ArgName("locks")->Arg(0)->Arg(1);

}  // namespace
}  // namespace qrx
