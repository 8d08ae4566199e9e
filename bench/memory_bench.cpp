// A zero-filled huge array of 1 MiB, allocated and freed once per iteration:
//
//   BM_NlAllocHuge        NlAllocHuge (ordinal 21) and NlFreeHuge (22)
//                         through the dispatcher: the kernel's run of 16
//                         segments and the library zeroing each through the
//                         checked memory.
//   BM_NlAllocHugeDirect  the same routines called without the dispatcher.
//   BM_HostAllocHuge      the kernel's part alone: HostAllocHuge and
//                         HostFreeSegment of the same 16 segments (the
//                         kernel zero-fills them), so that NlAllocHuge less
//                         this is the library's own zeroing.
//   BM_Memset             memset of 1 MiB, already in memory: the measure
//                         of that zeroing.
//   BM_CallocMemset       the peer: calloc, memset of the whole block, free.
//                         The memset is kept: left alone, the compiler drops
//                         a memset of fresh calloc memory.
//   BM_Calloc             calloc and free alone, for scale: one zeroing
//                         where the others do two (the kernel zero-fills a
//                         new segment, and the library zeroes what it gets).
//
// The target for NlAllocHuge is within 1.2 times the peer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/call_context.h"
#include "frame/far_access.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "runtime/memory_services.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace {

constexpr std::uint32_t kBytes = 1u << 20;
constexpr std::uint16_t kAllocHuge = 21, kFreeHuge = 22;

struct LoadedLibrary {
    LoadedLibrary() {
        kernel.modules().add(qrx::libraryModuleImage());
        process = &kernel.createProcess();
        thread = &process->mainThread();
        if (process->loadModule(qrx::kLibraryModuleName, *thread, library) != 0) std::abort();
        instance = qrx::libraryInstanceOf(*process->module(library));
    }
    qrx::zephos::Kernel kernel;
    qrx::zephos::Process* process = nullptr;
    qrx::zephos::Thread* thread = nullptr;
    std::uint16_t library = 0;
    qrx::LibraryInstance* instance = nullptr;
};

void BM_NlAllocHuge(benchmark::State& state) {
    LoadedLibrary lib;
    for (auto _ : state) {
        qrx::CallOutcome r = lib.thread->call(lib.library, kAllocHuge, {kBytes, std::uint16_t{1}});
        if (r.regs.dx == 0) {
            state.SkipWithError("NlAllocHuge refused");
            break;
        }
        benchmark::DoNotOptimize(r);
        lib.thread->call(lib.library, kFreeHuge, {qrx::FarPtr::make(r.regs.dx, r.regs.ax)});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_NlAllocHuge);

void BM_NlAllocHugeDirect(benchmark::State& state) {
    LoadedLibrary lib;
    qrx::CallContext call(*lib.thread, *lib.instance, lib.thread->stackPointer());
    for (auto _ : state) {
        qrx::FarPtr p = qrx::NlAllocHuge(call, kBytes, 1);
        if (p.isNull()) {
            state.SkipWithError("NlAllocHuge refused");
            break;
        }
        benchmark::DoNotOptimize(p);
        qrx::NlFreeHuge(call, p);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_NlAllocHugeDirect);

void BM_HostAllocHuge(benchmark::State& state) {
    LoadedLibrary lib;
    const qrx::FarPtr out = lib.process->newSegment(2);
    for (auto _ : state) {
        if (lib.thread->HostAllocHuge(16, 0, out, 0, 0) != 0) {
            state.SkipWithError("HostAllocHuge refused");
            break;
        }
        lib.thread->HostFreeSegment(qrx::readWord(lib.process->segments(), out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_HostAllocHuge);

void BM_Memset(benchmark::State& state) {
    std::vector<unsigned char> block(kBytes, 1);
    for (auto _ : state) {
        std::memset(block.data(), 0, kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memset);

// calloc and free of the block; with `zeroAgain` a memset of it between
// them (the peer).
void callocBlocks(benchmark::State& state, bool zeroAgain) {
    for (auto _ : state) {
        void* p = std::calloc(kBytes, 1);
        if (p == nullptr) {
            state.SkipWithError("calloc refused");
            break;
        }
        benchmark::DoNotOptimize(p);
        if (zeroAgain) std::memset(p, 0, kBytes);
        benchmark::ClobberMemory();
        std::free(p);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

void BM_CallocMemset(benchmark::State& state) { callocBlocks(state, true); }
BENCHMARK(BM_CallocMemset);

void BM_Calloc(benchmark::State& state) { callocBlocks(state, false); }
BENCHMARK(BM_Calloc);

}  // namespace
