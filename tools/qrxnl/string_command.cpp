// qrxnl string: one string of the library's catalogue, read as a tool
// reads it: through the module handle the library publishes in
// NlModuleHandle and the kernel's resource services.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "codepage/code_page_text.h"
#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/library_resources.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

int printString(unsigned id, bool utf8) {
    // The range is checked before the casts to 16 bits below, which would otherwise turn 65536
    // into id 0.
    if (id > 0xFFFF) fail(kUsage, "string ids run from 0 to 65535");
    auto lib = openLibraryResources();
    if (!lib) fail(kFailure, "");  // the reason is on standard error
    // The session belongs to lib, so this pointer holds only while lib is in scope.
    Session* session = lib->session.get();
    const std::uint16_t handle = lib->handle;
    std::string text = session->process().loadString(handle, static_cast<std::uint16_t>(id));
    // An empty text counts as not found. The second lookup only words the reason: for id 100 it
    // asks for bundle 7, then blames either slot 4 or the bundle's absence.
    if (text.empty()) {
        const auto bundle = stringBundleId(static_cast<std::uint16_t>(id));
        const std::string why =
            session->process().resource(handle, static_cast<std::uint16_t>(ResourceKind::StringBundle), bundle)
                ? "slot " + std::to_string(stringSlot(static_cast<std::uint16_t>(id))) + " of bundle " +
                      std::to_string(bundle) + " is empty"
                : "the library has no bundle " + std::to_string(bundle);
        fail(kNotFound, "string " + std::to_string(id) + " has the empty text (" + why + ")");
    }
    if (utf8) {
        // The page the string's own bundle records.
        const auto bundle = session->process().resource(handle, static_cast<std::uint16_t>(ResourceKind::StringBundle),
                                                        stringBundleId(static_cast<std::uint16_t>(id)));
        // A missing bundle and a bundle without a recorded page both fall back to 437. Without the
        // flag the stored bytes go out unconverted.
        text = codepage::toUtf8Replacing(text, bundle ? bundleCodePage(*bundle).value_or(437) : 437);
    }
    // Written by length, so that a NUL byte within the text would not cut it short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return kSuccess;
}

}  // namespace

void addStringCommand(CLI::App& app) {
    // The parser stores into these values and the callback reads them after this function has
    // returned, so they are shared rather than local.
    auto id = std::make_shared<unsigned>(0);
    auto utf8 = std::make_shared<bool>(false);
    CLI::App* one = app.add_subcommand("string", "Print one string of the library's catalogue (a TAB prints as a TAB)");
    one->add_option("id", *id, "The string id, 0-65535")->required();
    one->add_flag("--utf8", *utf8, "Print the text in UTF-8, from the code page the library records (437 by default)");
    one->footer("Exit status: 0 printed, 1 the id has the empty text (no such string), 3 another failure, 64 usage.");
    one->callback(
        [id, utf8] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return printString(*id, *utf8); }))); });
}

}  // namespace qrx::tool
