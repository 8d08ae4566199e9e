// Library calls from 16-bit code on the emulated processor, against their
// peers in the same run. Each iteration runs one program in a fresh
// process; the calls/s counter counts the loop's 0x30000 calls.
//
//   BM_EmulatedLoop/own        the loop calling a 16-bit string length
//                              routine of its own (the peer: no library)
//   BM_EmulatedLoop/failure    the loop calling NlFailureReturn (159): a
//                              library call that does no work, so the
//                              difference to own is the dispatch itself
//   BM_EmulatedLoop/strlen     the loop calling NlStringLength (70) on the
//                              same short string (skipped while the library
//                              does not export it)
//   BM_EmulatedStartup         making the process and loading the program,
//                              which every iteration above includes
//   BM_NativeCall              one native Thread::call of NlFailureReturn
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/emulated_program.h"
#include "library/library_module.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace {

constexpr double kLoopCalls = 0x30000;

std::vector<std::uint8_t> program(const std::string& name) {
    std::ifstream in(std::string(QRX_PROGRAM_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run of a program; false with the reason set when it cannot run.
bool runOnce(qrx::zephos::Kernel& kernel, const std::vector<std::uint8_t>& bytes, const std::string& argument,
             benchmark::State& state) {
    qrx::zephos::ProcessSpec spec;
    spec.arguments = argument;
    qrx::emu::EmulatedProgram run(kernel, spec);
    if (auto error = run.load(bytes)) {
        state.SkipWithError(error->c_str());
        return false;
    }
    const qrx::emu::ProgramEnd end = run.run();
    if (!end.exited() || end.resultCode != 0) {
        state.SkipWithError(end.describe().c_str());
        return false;
    }
    return true;
}

void emulatedLoop(benchmark::State& state, const char* file, const char* argument) {
    const auto bytes = program(file);
    qrx::zephos::Kernel kernel;
    kernel.modules().add(qrx::libraryModuleImage());
    for (auto _ : state)
        if (!runOnce(kernel, bytes, argument, state)) return;
    state.counters["calls/s"] = benchmark::Counter(kLoopCalls, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EmulatedStartup(benchmark::State& state) {
    const auto bytes = program("BENCH.EXE");
    qrx::zephos::Kernel kernel;
    kernel.modules().add(qrx::libraryModuleImage());
    for (auto _ : state)
        if (!runOnce(kernel, bytes, "x", state)) return;
}

void BM_NativeCall(benchmark::State& state) {
    qrx::zephos::Kernel kernel;
    kernel.modules().add(qrx::libraryModuleImage());
    qrx::zephos::Process& process = kernel.createProcess();
    std::uint16_t library = 0;
    if (process.loadModule("QRXNL001", process.mainThread(), library) != 0) {
        state.SkipWithError("the library did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(process.mainThread().call(library, 159, {}));
}

}  // namespace

BENCHMARK_CAPTURE(emulatedLoop, own, "BENCH.EXE", "o")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(emulatedLoop, failure, "BENCH.EXE", "f")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(emulatedLoop, strlen, "BENCH_STRLEN.EXE", "")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatedStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCall);
