// qrxnl exports: the library's export table, one row per entry.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "library/export_table.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"

namespace qrx::tool {

namespace {

using nlohmann::json;

// Text rows are printed as the loop goes, while JSON rows are gathered and printed once at the
// end. A failed write is not noticed here; the callback's finishStandardOutput looks after that.
int runExports(bool asJson) {
    json rows = json::array();
    for (const ExportRow& row : exportTable()) {
        // Data is tested first, so a data entry shows "data" whatever its result width; a width
        // that is neither Word nor Long shows "none".
        const char* result = row.isData() ? "data" : row.result == ResultWidth::Word ? "word"
                                                  : row.result == ResultWidth::Long ? "long" : "none";
        if (asJson) {
            rows.push_back({{"ordinal", row.ordinal}, {"name", std::string(row.name)},
                            {"routine", std::string(row.routine)}, {"layout", std::string(row.layout)},
                            {"result", result}, {"call", row.form == CallForm::Near ? "near" : "far"}});
        } else {
            // The precision bounds each text by its size, so none needs a terminating zero; printf
            // takes that precision as an int, hence the casts.
            std::printf("%u\t%.*s\t%.*s\t%.*s\t%s\t%s\n", row.ordinal, static_cast<int>(row.name.size()),
                        row.name.data(), static_cast<int>(row.routine.size()), row.routine.data(),
                        static_cast<int>(row.layout.size()), row.layout.data(), result,
                        row.form == CallForm::Near ? "near" : "far");
        }
    }
    // An empty table still prints a valid array, [].
    if (asJson) std::cout << rows.dump(2) << '\n';
    return 0;
}

}  // namespace

void addExportsCommand(CLI::App& app) {
    auto asJson = std::make_shared<bool>(false);
    CLI::App* exports = app.add_subcommand("exports", "List the export table: ordinal, name, routine, layout, result, call form");
    exports->add_flag("--json", *asJson, "print a JSON array");
    exports->footer("Exit status: 0 listed, 3 a failed write to standard output, 64 usage.");
    exports->callback([asJson]() { std::exit(finishStandardOutput(runExports(*asJson))); });
}

}  // namespace qrx::tool
