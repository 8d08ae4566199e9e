// The values a problem report's format letters take, as NlProbe reads
// them from its argument list, so that qrxnl probe can check what it was
// given before it makes the call: a value missing from the list would be
// read from beyond it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qrx::tool {

struct ProbeValue {
    char letter;       // the format letter that takes it
    std::size_t at;    // the letter's place in the format, from 0
    char kind;         // 'w' a 16-bit word, 'p' a 32-bit address
    std::string role;  // what the value is for, for a person
};

// Every value the format takes, in the order the library reads them.
std::vector<ProbeValue> probeValues(std::string_view format);

// The letter table for --help and the command reference (docs/qrxnl.md).
extern const char* const kProbeLetterHelp;

}  // namespace qrx::tool
