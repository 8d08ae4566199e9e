// qrxnl string: one string of the library's catalogue, read as a tool
// reads it: through the module handle the library publishes in
// NlModuleHandle and the kernel's resource services.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

int printString(unsigned id) {
    if (id > 0xFFFF) fail(kUsage, "string ids run from 0 to 65535");
    std::uint16_t handle = 0;
    auto session = Session::openForResources(handle);
    if (!session) fail(kFailure, "");  // the reason is on standard error
    const std::string text = session->process().loadString(handle, static_cast<std::uint16_t>(id));
    if (text.empty()) {
        const auto bundle = stringBundleId(static_cast<std::uint16_t>(id));
        const std::string why =
            session->process().resource(handle, static_cast<std::uint16_t>(ResourceKind::StringBundle), bundle)
                ? "slot " + std::to_string(stringSlot(static_cast<std::uint16_t>(id))) + " of bundle " +
                      std::to_string(bundle) + " is empty"
                : "the library has no bundle " + std::to_string(bundle);
        fail(kNotFound, "string " + std::to_string(id) + " has the empty text (" + why + ")");
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return kSuccess;
}

}  // namespace

void addStringCommand(CLI::App& app) {
    auto id = std::make_shared<unsigned>(0);
    CLI::App* one = app.add_subcommand("string", "Print one string of the library's catalogue (a TAB prints as a TAB)");
    one->add_option("id", *id, "The string id, 0-65535")->required();
    one->footer("Exit status: 0 printed, 1 the id has the empty text (no such string), 3 another failure, 64 usage.");
    one->callback([id] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return printString(*id); }))); });
}

}  // namespace qrx::tool
