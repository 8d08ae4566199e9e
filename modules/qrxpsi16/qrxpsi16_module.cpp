// QRXPSI16.so: the problem-support module. Its entry ordinal 1 takes the
// address of a report's RecordTable and the report's probe data address,
// decodes the request and appends it to the problem log; its result is the
// report's problem number, or kLogNotWritten when the log cannot be
// written (distinct from the library's own 0 and -1).
#include <cstdlib>
#include <string>

#include "frame/call_context.h"
#include "frame/exports.h"
#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/instance_core.h"
#include "frame/module.h"
#include "frame/table_module.h"
#include "modules/qrxpsi16/kernel_log.h"
#include "modules/qrxpsi16/problem_log.h"
#include "modules/qrxpsi16/request_decoder.h"

namespace qrx::psi {

namespace {

constexpr std::uint16_t kEntryOrdinal = 1;
constexpr std::int32_t kLogNotWritten = -2;

// The module's data: the names of the variables it looks up, which the
// kernel's environment service reads by far address.
constexpr std::string_view kInitialData("QRX_PROBLEM_LOG\0XDG_STATE_HOME\0HOME\0", 36);
constexpr std::uint16_t kLogVariable = 0, kStateVariable = 16, kHomeVariable = 31;

// A variable of the calling process's environment, which the process may
// have written itself: its value is only ever a Zephos path.
std::optional<std::string> processValue(CallContext& call, std::string_view name) {
    std::uint16_t offset = name == "QRX_PROBLEM_LOG" ? kLogVariable
                           : name == "XDG_STATE_HOME" ? kStateVariable
                                                      : kHomeVariable;
    LocalFrame out(call, 4);
    if (call.host.HostLookupEnv(call.self.data(offset), out.at()) == code::kOk)
        return std::string(readString(call.memory, readFar(call.memory, out.at())));
    return std::nullopt;
}

// A variable of the Linux environment the kernel runs in.
std::optional<std::string> linuxValue(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    return std::nullopt;
}

// The entry (ordinal 1): the report's RecordTable and its probe data.
std::int32_t ReportProblem(CallContext& call, FarPtr recordTable, FarPtr probeData) {
    // Everything the request holds is taken now: its addresses are
    // invalid once this call returns.
    Json report = decodeRequest(call.memory, recordTable, probeData);
    auto fromProcess = [&](std::string_view name) { return processValue(call, name); };
    auto log = problemLogLocation(fromProcess, linuxValue);
    if (!log) return kLogNotWritten;
    auto number = log->side == LogLocation::Side::Zephos
                      ? appendReportThroughKernel(call, log->path, std::move(report))
                      : appendReport(std::filesystem::path(log->path), std::move(report));
    return number ? *number : kLogNotWritten;
}

// Exported by ordinal only, under no name.
constexpr ExportRow kRows[] = {
    namedRoutine<&ReportProblem>(kEntryOrdinal, "", "pp", ResultWidth::Long),
};

class PsiCore final : public InstanceCore {
public:
    using InstanceCore::InstanceCore;
};

class PsiImage final : public ModuleImage {
public:
    std::string_view name() const override { return "QRXPSI16"; }
    std::span<const std::uint8_t> initialData() const override {
        return {reinterpret_cast<const std::uint8_t*>(kInitialData.data()), kInitialData.size()};
    }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        return std::make_unique<TableModule<PsiCore>>(ExportTable(kRows), site.dataSegment, site.codeSegment);
    }
};

}  // namespace

}  // namespace qrx::psi

extern "C" __attribute__((visibility("default"))) qrx::ModuleImage* QrxModuleImage() {
    static qrx::psi::PsiImage image;
    return &image;
}
