// String look-up cost, one id per iteration, taken round-robin:
//
//   BM_LibraryString/texts    libraryString over the 809 ids that hold a text
//                             (the bundle index built before timing starts).
//   BM_LibraryString/empty    the same over empty ids: empty slots of present
//                             bundles and ids whose bundle is absent.
//   BM_BundleWalk             the stored form read directly: the bundle found
//                             by binary search among the resources, then
//                             checked and walked entry by entry by bundleText.
//   BM_LoadString             Process::loadString through a loaded library:
//                             the kernel's module lookup under its lock and a
//                             copy into a std::string.
//
// Time per iteration is time per look-up; the target for libraryString is
// below 50 ns, with no allocation (it returns a view of the stored text).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "library/library_module.h"
#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace {

std::vector<std::uint16_t> idsWithText(bool withText) {
    std::vector<std::uint16_t> ids;
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        const bool has = !qrx::libraryString(static_cast<std::uint16_t>(id)).empty();
        if (has == withText) ids.push_back(static_cast<std::uint16_t>(id));
    }
    if (!withText) {
        // A sample of empty ids spread over the whole range, present bundles
        // and absent ones alike.
        std::vector<std::uint16_t> sample;
        for (std::size_t i = 0; i < ids.size(); i += ids.size() / 809) sample.push_back(ids[i]);
        for (std::uint16_t id : {0, 80, 8200, 35072, 65535}) sample.push_back(id);
        ids = sample;
    }
    return ids;
}

void BM_LibraryString(benchmark::State& state) {
    const auto ids = idsWithText(state.range(0) != 0);
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        std::string_view text = qrx::libraryString(ids[i]);
        benchmark::DoNotOptimize(text);
        bytes += text.size();
        if (++i == ids.size()) i = 0;
    }
    state.counters["ids"] = static_cast<double>(ids.size());
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_LibraryString)->ArgName("texts")->Arg(1)->Arg(0);

void BM_BundleWalk(benchmark::State& state) {
    const auto ids = idsWithText(true);
    std::size_t i = 0;
    for (auto _ : state) {
        auto bundle = qrx::findLibraryResource(qrx::ResourceKind::StringBundle, qrx::stringBundleId(ids[i]));
        auto text = bundle ? qrx::bundleText(*bundle, qrx::stringSlot(ids[i])) : std::nullopt;
        benchmark::DoNotOptimize(text);
        if (++i == ids.size()) i = 0;
    }
}
BENCHMARK(BM_BundleWalk);

void BM_LoadString(benchmark::State& state) {
    qrx::zephos::Kernel kernel;
    kernel.modules().add(qrx::libraryModuleImage());
    qrx::zephos::Process& p = kernel.createProcess();
    std::uint16_t handle = 0;
    if (p.loadModule(qrx::kLibraryModuleName, p.mainThread(), handle) != 0) {
        state.SkipWithError("the library did not load");
        return;
    }
    const auto ids = idsWithText(true);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string text = p.loadString(handle, ids[i]);
        benchmark::DoNotOptimize(text);
        if (++i == ids.size()) i = 0;
    }
}
BENCHMARK(BM_LoadString);

}  // namespace
