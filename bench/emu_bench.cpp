// Library calls from 16-bit code on the emulated processor, against their
// peers in the same run. Each iteration runs one program in a fresh
// process; the calls/s counter counts the loop's 0x30000 calls.
//
//   BM_EmulatedLoop/own        the loop calling a 16-bit string length
//                              routine of its own (the peer: no library)
//   BM_EmulatedLoop/bare       the loop calling a bare far return of its
//                              own: the engine's far call and return alone
//   BM_EmulatedLoop/failure    the loop calling NlFailureReturn (159): a
//                              library call that does no work, so the
//                              difference to bare is the slot's own cost
//   BM_EmulatedLoop/pid        the loop calling NlGetProcessId (20): a word
//                              result and a kernel service behind it
//   BM_EmulatedLoop/strlen     the loop calling NlStringLength (70) on the
//                              same short string (skipped while the library
//                              does not export it)
//   BM_EmulatedStartup         making the process and loading the program,
//                              which every iteration above includes
//   BM_NativeCall              one native Thread::call of NlFailureReturn
//   BM_PlainLoop/bare_*        LOOPS.EXE's register-only and store loops on
//                              the bare engine (real mode, no hooks), the
//                              engine's own speed
//   BM_PlainLoop/machine_*     the same loops in LOOPS.EXE on the machine
//                              with its protection (process and load included)
//   BM_PlainLoop/*_wide        a loop of reads with a 32-bit offset: on the
//                              machine each one is a checked instruction
//
// Host instructions per library call beyond the bare far call: the pair
// bare/failure under callgrind, one iteration each (each run is the same
// process start-up and the same loop but for the call's target),
//   valgrind --tool=callgrind build/bench/qrx_bench
//     --benchmark_filter='BM_EmulatedLoop/bare$' --benchmark_min_time=0.001
// and the same for failure$ (a run of its own); then (the total of failure
// - the total of bare) / 0x30000. One iteration runs each (the rest of the
// two runs is alike), Machine::onSlot's inclusive count is the slot's part.
#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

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

void BM_EmulatedLoop(benchmark::State& state, const char* file, const char* argument) {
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

// The loops of LOOPS.EXE, byte for byte: mov dx, rounds; xor cx, cx;
// add ax, bx (or mov [bx], ax); dec cx; jnz; dec dx; jnz.
constexpr std::uint8_t kRegisterLoop[] = {0xBA, 0x00, 0x10, 0x31, 0xC9, 0x01, 0xD8, 0x49, 0x75, 0xFB, 0x4A, 0x75, 0xF6};
constexpr std::uint8_t kStoreLoop[] = {0xBA, 0x40, 0x00, 0x31, 0xC9, 0x89, 0x07, 0x49, 0x75, 0xFB, 0x4A, 0x75, 0xF6};
constexpr std::uint8_t kWideLoop[] = {0xBA, 0x10, 0x00, 0x31, 0xC9, 0x67, 0x8A, 0x03, 0x49, 0x75, 0xFA, 0x4A, 0x75, 0xF5};
constexpr double kRegisterLoopInstructions = 0x1000 * 65536.0 * 3;
constexpr double kStoreLoopInstructions = 0x40 * 65536.0 * 3;
constexpr double kWideLoopInstructions = 0x10 * 65536.0 * 3;

enum class Loop { Registers, Stores, Wide };

void bareLoop(benchmark::State& state, const std::uint8_t* code, std::size_t size, double instructions) {
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
        state.SkipWithError("no engine");
        return;
    }
    uc_mem_map(uc, 0, 0x10000, UC_PROT_ALL);
    uc_mem_write(uc, 0x1000, code, size);
    for (auto _ : state) {
        std::uint64_t bx = 0x2000;
        uc_reg_write(uc, UC_X86_REG_BX, &bx);
        if (uc_emu_start(uc, 0x1000, 0x1000 + size, 0, 0) != UC_ERR_OK) {
            state.SkipWithError("the loop stopped");
            break;
        }
    }
    uc_close(uc);
    state.counters["Minstr/s"] =
        benchmark::Counter(instructions / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainLoop(benchmark::State& state, bool bare, Loop loop) {
    const double instructions = loop == Loop::Stores ? kStoreLoopInstructions
                                : loop == Loop::Wide ? kWideLoopInstructions
                                                     : kRegisterLoopInstructions;
    if (bare) {
        if (loop == Loop::Stores) bareLoop(state, kStoreLoop, sizeof kStoreLoop, instructions);
        else if (loop == Loop::Wide) bareLoop(state, kWideLoop, sizeof kWideLoop, instructions);
        else bareLoop(state, kRegisterLoop, sizeof kRegisterLoop, instructions);
        return;
    }
    const auto bytes = program("LOOPS.EXE");
    qrx::zephos::Kernel kernel;
    const char* letter = loop == Loop::Stores ? "s" : loop == Loop::Wide ? "w" : "r";
    for (auto _ : state)
        if (!runOnce(kernel, bytes, letter, state)) return;
    state.counters["Minstr/s"] = benchmark::Counter(instructions / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_PlainLoop, bare_registers, true, Loop::Registers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainLoop, machine_registers, false, Loop::Registers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainLoop, bare_stores, true, Loop::Stores)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainLoop, machine_stores, false, Loop::Stores)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainLoop, bare_wide, true, Loop::Wide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainLoop, machine_wide, false, Loop::Wide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmulatedLoop, own, "BENCH.EXE", "o")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmulatedLoop, bare, "BENCH.EXE", "r")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmulatedLoop, failure, "BENCH.EXE", "f")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmulatedLoop, pid, "BENCH.EXE", "p")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmulatedLoop, strlen, "BENCH_STRLEN.EXE", "")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatedStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCall);
