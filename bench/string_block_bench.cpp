// The string and block routines against glibc on the same segments, in the
// same run. Each routine is called natively through far pointers (with a
// call context, as the dispatcher would build it); NlCopyBlock is also
// called through the dispatcher by ordinal, to show what a call costs.
//
//   Block/<routine>/<size>          NlCopyBlock, NlMoveBlock (dest = src + 1),
//                                   NlFillBlock, NlFindByte (byte at the end),
//                                   NlCompareBlocks (equal blocks)
//   Glibc/<peer>/<size>             memcpy, memmove, memset, memchr, memcmp
//   Huge/<routine>/<size>           the block routines on a block that
//                                   straddles a huge block's segment boundary
//   String/<routine>/<size>         NlStringLength, NlCompareStrings (equal),
//                                   NlCopyString: strings of size - 1
//                                   characters in 64 KB segments that end in
//                                   a zero byte
//   String/NlCompareStrings.bounded the same with stray bytes to the
//                                   segment's end (no zero byte there)
//   Glibc/strlen, strcmp, strcpy
//   Dispatch/NlCopyBlock/<size>     thread.call(library, 47, ...)
//
// Sizes: 16, 256, 4096 and 65535 bytes (a count is 16 bits, so 64 KiB is
// 65535 here). Targets: the block routines within 1.1x of glibc at 4 KiB
// and 64 KiB, the string routines within 1.5x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "frame/far_access.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "runtime/strings.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace {

using qrx::FarPtr;

constexpr std::uint32_t kFull = 0x10000;
constexpr std::uint16_t kSizes[] = {16, 256, 4096, 65535};

struct Env {
    Env() {
        kernel.modules().add(qrx::libraryModuleImage());
        process = &kernel.createProcess();
        thread = &process->mainThread();
        process->loadModule(qrx::kLibraryModuleName, *thread, library);
        instance = qrx::libraryInstanceOf(*process->module(library));
        a = process->newSegment(kFull);
        // A spacer, so that the two blocks do not lie a multiple of 4 KiB
        // apart, which slows every copy between them alike.
        process->newSegment(2048);
        b = process->newSegment(kFull);
        ha = host(a);
        hb = host(b);
        std::uint32_t sizes[] = {kFull, kFull};
        hugeA = process->segments().allocateRun(sizes);
        hugeB = process->segments().allocateRun(sizes);
    }
    std::uint8_t* host(FarPtr at) { return qrx::writeSpan(process->segments(), at, 1).data(); }
    // A block of n bytes centred on the boundary of a two-segment huge block.
    FarPtr straddling(qrx::Selector huge, std::uint16_t n) {
        return FarPtr::make(huge, static_cast<std::uint16_t>(kFull - n / 2));
    }
    void fillBoth(std::uint8_t value) {
        std::memset(ha, value, kFull);
        std::memset(hb, value, kFull);
        for (qrx::Selector huge : {hugeA, hugeB})
            for (int k = 0; k < 2; ++k)
                std::memset(host(FarPtr::make(static_cast<qrx::Selector>(huge + 8 * k), 0)), value, kFull);
    }

    qrx::zephos::Kernel kernel;
    qrx::zephos::Process* process = nullptr;
    qrx::zephos::Thread* thread = nullptr;
    std::uint16_t library = 0;
    qrx::LibraryInstance* instance = nullptr;
    FarPtr a, b;
    std::uint8_t *ha = nullptr, *hb = nullptr;
    qrx::Selector hugeA = 0, hugeB = 0;
};

Env& env() {
    static Env e;
    return e;
}

qrx::CallContext context(Env& e) { return {*e.thread, *e.instance, e.thread->stackPointer()}; }

std::uint16_t sizeOf(const benchmark::State& state) { return static_cast<std::uint16_t>(state.range(0)); }

void countBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The byte at position k of a block that starts at `at` in a huge block.
FarPtr hugeByte(FarPtr at, std::uint32_t k) {
    const std::uint32_t p = at.offset() + k;
    return FarPtr::make(static_cast<qrx::Selector>(at.selector() + (p >> 16) * qrx::HostHugeIncrement),
                        static_cast<std::uint16_t>(p));
}

// Strings of n - 1 characters at the start of both segments.
void stringsOf(Env& e, std::uint16_t n) {
    e.fillBoth(0);
    std::memset(e.ha, 'a', n - 1u);
    std::memset(e.hb, 'a', n - 1u);
}

// ---- blocks in one segment, and their glibc peers on the same bytes ----

void BM_CopyBlock(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlCopyBlock(call, e.b, e.a, n));
    countBytes(state);
}
void BM_Memcpy(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    e.fillBoth('a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcpy(e.hb, e.ha, n));
        benchmark::ClobberMemory();
    }
    countBytes(state);
}
void BM_MoveBlock(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlMoveBlock(call, e.a + 1, e.a, n));
    countBytes(state);
}
void BM_Memmove(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    e.fillBoth('a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memmove(e.ha + 1, e.ha, n));
        benchmark::ClobberMemory();
    }
    countBytes(state);
}
void BM_FillBlock(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlFillBlock(call, e.b, 'x', n));
    countBytes(state);
}
void BM_Memset(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memset(e.hb, 'x', n));
        benchmark::ClobberMemory();
    }
    countBytes(state);
}
void BM_FindByte(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    e.ha[n - 1] = 'Z';
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlFindByte(call, e.a, 'Z', n));
    countBytes(state);
}
void BM_Memchr(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    e.fillBoth('a');
    e.ha[n - 1] = 'Z';
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.ha);
        benchmark::DoNotOptimize(std::memchr(e.ha, 'Z', n));
    }
    countBytes(state);
}
void BM_CompareBlocks(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlCompareBlocks(call, e.a, e.b, n));
    countBytes(state);
}
void BM_Memcmp(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    e.fillBoth('a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.ha);
        benchmark::DoNotOptimize(std::memcmp(e.ha, e.hb, n));
    }
    countBytes(state);
}

// ---- the same routines on blocks that straddle a segment boundary ----

void BM_HugeCopyBlock(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    const FarPtr src = e.straddling(e.hugeA, n), dest = e.straddling(e.hugeB, n);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlCopyBlock(call, dest, src, n));
    countBytes(state);
}
void BM_HugeMoveBlock(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    const FarPtr src = e.straddling(e.hugeA, n);
    const FarPtr dest = hugeByte(src, 1);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlMoveBlock(call, dest, src, n));
    countBytes(state);
}
void BM_HugeFillBlock(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    const FarPtr dest = e.straddling(e.hugeB, n);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlFillBlock(call, dest, 'x', n));
    countBytes(state);
}
void BM_HugeFindByte(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    const FarPtr block = e.straddling(e.hugeA, n);
    qrx::writeByte(e.process->segments(), hugeByte(block, n - 1u), 'Z');
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlFindByte(call, block, 'Z', n));
    countBytes(state);
}
void BM_HugeCompareBlocks(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    e.fillBoth('a');
    // Offset by one against each other, so the two boundaries differ.
    const FarPtr a = e.straddling(e.hugeA, n), b = hugeByte(e.straddling(e.hugeB, n), 1);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlCompareBlocks(call, a, b, n));
    countBytes(state);
}

// ---- strings ----

void BM_StringLength(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    stringsOf(e, n);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlStringLength(call, e.a));
    countBytes(state);
}
void BM_Strlen(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    stringsOf(e, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.ha);
        benchmark::DoNotOptimize(std::strlen(reinterpret_cast<const char*>(e.ha)));
    }
    countBytes(state);
}
void BM_CompareStrings(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    stringsOf(e, n);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlCompareStrings(call, e.a, e.b));
    countBytes(state);
}
void BM_CompareStringsBounded(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    stringsOf(e, n);
    // Stray bytes after the terminators up to the segments' ends.
    std::memset(e.ha + n, 'q', kFull - n);
    std::memset(e.hb + n, 'q', kFull - n);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlCompareStrings(call, e.a, e.b));
    countBytes(state);
}
void BM_Strcmp(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    stringsOf(e, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.ha);
        benchmark::DoNotOptimize(std::strcmp(reinterpret_cast<const char*>(e.ha), reinterpret_cast<const char*>(e.hb)));
    }
    countBytes(state);
}
void BM_CopyString(benchmark::State& state) {
    Env& e = env();
    auto call = context(e);
    const auto n = sizeOf(state);
    stringsOf(e, n);
    for (auto _ : state) benchmark::DoNotOptimize(qrx::NlCopyString(call, e.b, e.a));
    countBytes(state);
}
void BM_Strcpy(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    stringsOf(e, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strcpy(reinterpret_cast<char*>(e.hb), reinterpret_cast<const char*>(e.ha)));
        benchmark::ClobberMemory();
    }
    countBytes(state);
}

// ---- one routine through the dispatcher ----

void BM_DispatchCopyBlock(benchmark::State& state) {
    Env& e = env();
    const auto n = sizeOf(state);
    e.fillBoth('a');
    for (auto _ : state) {
        qrx::CallOutcome r = e.thread->call(e.library, 47, {e.b, e.a, n});
        benchmark::DoNotOptimize(r);
    }
    countBytes(state);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (std::uint16_t n : kSizes) b->Arg(n);
}

BENCHMARK(BM_CopyBlock)->Name("Block/NlCopyBlock")->Apply(sizes);
BENCHMARK(BM_Memcpy)->Name("Glibc/memcpy")->Apply(sizes);
BENCHMARK(BM_MoveBlock)->Name("Block/NlMoveBlock")->Apply(sizes);
BENCHMARK(BM_Memmove)->Name("Glibc/memmove")->Apply(sizes);
BENCHMARK(BM_FillBlock)->Name("Block/NlFillBlock")->Apply(sizes);
BENCHMARK(BM_Memset)->Name("Glibc/memset")->Apply(sizes);
BENCHMARK(BM_FindByte)->Name("Block/NlFindByte")->Apply(sizes);
BENCHMARK(BM_Memchr)->Name("Glibc/memchr")->Apply(sizes);
BENCHMARK(BM_CompareBlocks)->Name("Block/NlCompareBlocks")->Apply(sizes);
BENCHMARK(BM_Memcmp)->Name("Glibc/memcmp")->Apply(sizes);
BENCHMARK(BM_HugeCopyBlock)->Name("Huge/NlCopyBlock")->Arg(4096)->Arg(65535);
BENCHMARK(BM_HugeMoveBlock)->Name("Huge/NlMoveBlock")->Arg(4096)->Arg(65535);
BENCHMARK(BM_HugeFillBlock)->Name("Huge/NlFillBlock")->Arg(4096)->Arg(65535);
BENCHMARK(BM_HugeFindByte)->Name("Huge/NlFindByte")->Arg(4096)->Arg(65535);
BENCHMARK(BM_HugeCompareBlocks)->Name("Huge/NlCompareBlocks")->Arg(4096)->Arg(65535);
BENCHMARK(BM_StringLength)->Name("String/NlStringLength")->Apply(sizes);
BENCHMARK(BM_Strlen)->Name("Glibc/strlen")->Apply(sizes);
BENCHMARK(BM_CompareStrings)->Name("String/NlCompareStrings")->Apply(sizes);
BENCHMARK(BM_CompareStringsBounded)->Name("String/NlCompareStrings.bounded")->Apply(sizes);
BENCHMARK(BM_Strcmp)->Name("Glibc/strcmp")->Apply(sizes);
BENCHMARK(BM_CopyString)->Name("String/NlCopyString")->Apply(sizes);
BENCHMARK(BM_Strcpy)->Name("Glibc/strcpy")->Apply(sizes);
BENCHMARK(BM_DispatchCopyBlock)->Name("Dispatch/NlCopyBlock")->Apply(sizes);

}  // namespace
