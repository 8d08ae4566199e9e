// Number conversion and path cost against the C and C++ libraries, in one
// run, over the same 256 generated inputs taken round-robin:
//
//   BM_TextToLongBase      NlTextToLongBase called natively (a call context
//                          over the process's thread), base 10, with an end
//                          pointer: the routine with its checked reads.
//   BM_TextToLongBaseOrdinal  the same through the ordinal dispatcher, as a
//                          16-bit caller reaches it (arguments pushed and
//                          decoded, the fault boundary).
//   BM_Strtol              strtol with an end pointer on the same texts.
//   BM_LongToText          NlLongToText natively, base 10 and base 16.
//   BM_ToChars             std::to_chars into a host buffer, the same bases.
//   BM_SplitCompose        NlSplitPath then NlComposePath of the parts, on
//                          paths of drive, directories, name and extension.
//
// The target is the native routines within 2x of their peer.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "library/instance.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

namespace {

using namespace qrx;

constexpr std::size_t kInputs = 256;

struct Bench {
    zephos::Kernel kernel;
    zephos::Process* process = nullptr;
    zephos::Thread* thread = nullptr;
    LibraryInstance* instance = nullptr;
    std::uint16_t library = 0;

    Bench() {
        tool::offerLibrary(kernel);
        tool::LoadedLibrary loaded;
        tool::startWithLibrary(kernel, {}, loaded);
        process = loaded.process;
        thread = loaded.thread;
        library = loaded.library;
        instance = loaded.instance;
    }
    const Memory& memory() const { return process->segments(); }
};

Bench& bench() {
    static Bench b;
    return b;
}

std::vector<std::int32_t> values() {
    std::mt19937 rng(42);
    std::vector<std::int32_t> v;
    for (std::size_t i = 0; i < kInputs; ++i)
        v.push_back(static_cast<std::int32_t>(rng()) >> (rng() % 31));  // every length of digits
    return v;
}

std::vector<std::string> decimalTexts() {
    std::vector<std::string> texts;
    for (std::int32_t v : values()) texts.push_back("  " + std::to_string(v) + " ");
    return texts;
}

// The texts laid out one after another in a segment, each terminated.
std::vector<FarPtr> placed(const std::vector<std::string>& texts) {
    Bench& b = bench();
    FarPtr segment = b.process->newSegment(0x10000);
    std::vector<FarPtr> at;
    std::uint16_t offset = 0;
    for (const std::string& t : texts) {
        writeText(b.memory(), segment + offset, t);
        writeByte(b.memory(), segment + static_cast<std::uint16_t>(offset + t.size()), 0);
        at.push_back(segment + offset);
        offset = static_cast<std::uint16_t>(offset + t.size() + 1);
    }
    return at;
}

void BM_TextToLongBase(benchmark::State& state) {
    Bench& b = bench();
    const auto texts = placed(decimalTexts());
    const FarPtr end = b.process->newSegment(4);
    CallContext call(*b.thread, *b.instance, b.thread->stackPointer());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NlTextToLongBase(call, texts[i], end, 10));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_TextToLongBase);

void BM_TextToLongBaseOrdinal(benchmark::State& state) {
    Bench& b = bench();
    const auto texts = placed(decimalTexts());
    const FarPtr end = b.process->newSegment(4);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.thread->call(b.library, 83, {texts[i], end, 10}));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_TextToLongBaseOrdinal);

void BM_Strtol(benchmark::State& state) {
    const auto texts = decimalTexts();
    std::size_t i = 0;
    char* end = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strtol(texts[i].c_str(), &end, 10));
        benchmark::DoNotOptimize(end);
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_Strtol);

void BM_LongToText(benchmark::State& state) {
    Bench& b = bench();
    const auto v = values();
    const FarPtr buffer = b.process->newSegment(kMaxNumberText);
    const auto base = static_cast<std::uint16_t>(state.range(0));
    CallContext call(*b.thread, *b.instance, b.thread->stackPointer());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NlLongToText(call, v[i], buffer, base));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_LongToText)->ArgName("base")->Arg(10)->Arg(16);

void BM_ToChars(benchmark::State& state) {
    const auto v = values();
    const int base = static_cast<int>(state.range(0));
    char text[kMaxNumberText];
    std::size_t i = 0;
    for (auto _ : state) {
        // The library writes a sign only in base 10 and the bit pattern
        // otherwise; so does this.
        auto r = base == 10 ? std::to_chars(text, text + sizeof text, v[i], base)
                            : std::to_chars(text, text + sizeof text, static_cast<std::uint32_t>(v[i]), base);
        *r.ptr = '\0';
        benchmark::DoNotOptimize(text);
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_ToChars)->ArgName("base")->Arg(10)->Arg(16);

void BM_SplitCompose(benchmark::State& state) {
    Bench& b = bench();
    std::mt19937 rng(167);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kInputs; ++i) {
        std::string p = "C:";
        for (unsigned d = rng() % 4; d > 0; --d) p += "\\DIR" + std::to_string(rng() % 1000);
        p += "\\FILE" + std::to_string(rng() % 1000) + ".TXT";
        paths.push_back(p);
    }
    const auto at = placed(paths);
    const FarPtr out = b.process->newSegment(3 + 130 + 9 + 5 + 260);
    const FarPtr drive = out, dir = out + 3, name = out + 133, ext = out + 142, path = out + 147;
    CallContext call(*b.thread, *b.instance, b.thread->stackPointer());
    std::size_t i = 0;
    for (auto _ : state) {
        NlSplitPath(call, at[i], drive, dir, name, ext);
        NlComposePath(call, path, drive, dir, name, ext);
        i = (i + 1) % kInputs;
    }
    benchmark::DoNotOptimize(readByte(b.memory(), path));
}
BENCHMARK(BM_SplitCompose);

}  // namespace
