// qrxnl compile --po, which the compile command hands a PO to.
#pragma once

#include <cstdint>
#include <string>

namespace qrx::tool {

struct PoCompileArgs {
    std::string po;
    std::string templatePath;  // the template the PO was made from, or empty
    std::string output;
    std::uint16_t codePage = 0;  // 0: the PO header's
    bool useFuzzy = false;
    bool statistics = false;
};

// qrxnl compile --po: the message file from a translated PO; the exit status.
int compileFromPo(const PoCompileArgs& args);

}  // namespace qrx::tool
