// Translation and problem-report cost.
//
//   BM_EbcdicToPc / BM_PcToEbcdic   the library's routines (ordinals 171 and
//       170) called through the thread's dispatcher, in place over 64 KiB
//       (two calls of 32 KiB: the count is 16 bits).
//   BM_TableLoop                    a plain host loop over the same table and
//       bytes, without segments or dispatch: the floor.
//   BM_SearchEachByte               the reverse direction by searching the
//       table for each byte, as the table alone would allow.
//   BM_IconvToPc / BM_IconvToEbcdic the C library's iconv between code pages
//       1047 and 437 over the same 64 KiB of printable text.
//   BM_ReportEveryLetter            one NlProbeV (ordinal 178) with every
//       letter of the format table, a 119-character "s" and a 512-byte "x"
//       and "z", the problem-support module a stub that only answers.
//   BM_MemsetAndCopies              its floor: a memset of the 1168 bytes of
//       the request plus memcpy of the same texts and data, on host memory.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "probe/ebcdic_table.h"
#include "tests/support/answering_module.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

namespace qrx {
namespace {

constexpr std::size_t kBytes = 65536;
constexpr std::uint16_t kHalf = 32768;

struct World {
    World() : kernel(std::make_unique<zephos::Kernel>()) {
        tool::offerLibrary(*kernel);
        kernel->modules().add(stub);
        tool::LoadedLibrary loaded;
        tool::startWithLibrary(*kernel, {}, loaded);
        process = loaded.process;
        thread = loaded.thread;
        library = loaded.library;
    }
    test::AnsweringModule stub{1};
    std::unique_ptr<zephos::Kernel> kernel;
    zephos::Process* process = nullptr;
    zephos::Thread* thread = nullptr;
    std::uint16_t library = 0;
};

World& world() {
    static World w;
    return w;
}

std::vector<std::uint8_t> printableText() {
    std::vector<std::uint8_t> text(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) text[i] = static_cast<std::uint8_t>(0x20 + (i * 7) % 95);
    return text;
}

void libraryTranslate(benchmark::State& state, std::uint16_t ordinal) {
    World& w = world();
    FarPtr a = w.process->newSegment(kHalf), b = w.process->newSegment(kHalf);
    auto text = printableText();
    writeBytes(w.process->segments(), a, std::span(text).first(kHalf));
    writeBytes(w.process->segments(), b, std::span(text).subspan(kHalf));
    for (auto _ : state) {
        w.thread->call(w.library, ordinal, {a, a, kHalf});
        w.thread->call(w.library, ordinal, {b, b, kHalf});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
    w.process->segments().free(a.selector());
    w.process->segments().free(b.selector());
}

void BM_EbcdicToPc(benchmark::State& state) { libraryTranslate(state, 171); }
void BM_PcToEbcdic(benchmark::State& state) { libraryTranslate(state, 170); }
BENCHMARK(BM_EbcdicToPc);
BENCHMARK(BM_PcToEbcdic);

void BM_TableLoop(benchmark::State& state) {
    auto text = printableText();
    for (auto _ : state) {
        for (std::uint8_t& b : text) b = ebcdic::EbcdicToPcTable[b];
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_TableLoop);

void BM_SearchEachByte(benchmark::State& state) {
    auto text = printableText();
    for (auto _ : state) {
        for (std::uint8_t& b : text) {
            std::uint8_t index = 0;
            while (ebcdic::EbcdicToPcTable[index] != b) ++index;
            b = index;  // each pass moves every byte on along the permutation
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_SearchEachByte);

void iconvBoth(benchmark::State& state, const char* to, const char* from, bool fromEbcdic) {
    auto text = printableText();
    if (fromEbcdic)
        for (std::uint8_t& b : text) b = ebcdic::PcToEbcdicTable[b];
    std::vector<char> out(kBytes * 2);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv lacks the code pages");
        return;
    }
    for (auto _ : state) {
        char* src = reinterpret_cast<char*>(text.data());
        char* dst = out.data();
        std::size_t left = text.size(), room = out.size();
        iconv(cd, &src, &left, &dst, &room);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_IconvToPc(benchmark::State& state) { iconvBoth(state, "CP437", "IBM1047", true); }
void BM_IconvToEbcdic(benchmark::State& state) { iconvBoth(state, "IBM1047", "CP437", false); }
BENCHMARK(BM_IconvToPc);
BENCHMARK(BM_IconvToEbcdic);

void BM_ReportEveryLetter(benchmark::State& state) {
    World& w = world();
    zephos::Process& p = *w.process;
    const std::string s(150, 's'), data(600, 'd');
    std::vector<FarPtr> texts = {p.newString(s), p.newString(data), p.newString("0012e"), p.newString("ORIGIN"),
                                 p.newString("A.MSG")};
    FarPtr area = p.newSegment(128), format = p.newString("gA+dEeM2sxzOop");
    const Memory& m = p.segments();
    std::uint16_t at = 0;
    auto far = [&](FarPtr v) { writeFar(m, area + at, v); at += 4; };
    far({}); far({}); far({});                // A+
    far({}); far({});                         // d
    far({}); far({});                         // E e
    far(texts[2]); far(texts[4]); far(texts[4]);  // M2
    far(texts[0]);                            // s
    writeWord(m, area + at, 600); at += 2;    // x
    far(texts[1]);
    far(texts[1]);                            // z
    far(texts[3]);                            // O
    far({});                                  // o
    far({});                                  // p
    for (auto _ : state) {
        CallOutcome r = w.thread->call(w.library, 178, {format, area});
        benchmark::DoNotOptimize(r.regs.ax);
    }
}
BENCHMARK(BM_ReportEveryLetter);

void BM_MemsetAndCopies(benchmark::State& state) {
    std::vector<std::uint8_t> request(1168), originator(9);
    const std::string s(150, 's'), data(600, 'd'), file = "HSM001.MSG";
    for (auto _ : state) {
        std::memset(request.data(), 0, request.size());
        std::memcpy(originator.data(), "ORIGIN\0\0", 8);
        std::memcpy(request.data() + 31, s.data(), 119);
        std::memcpy(request.data() + 153, data.data(), 512);
        std::memcpy(request.data() + 153, data.data(), 512);
        std::memcpy(request.data() + 683, file.c_str(), file.size() + 1);
        benchmark::DoNotOptimize(request.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetAndCopies);

}  // namespace
}  // namespace qrx
