// Decodes a problem-report request as the module receives it: the six
// addresses of RecordTable and the records they name, read through the
// checked access without ever faulting. An address that cannot be read is
// recorded as such and not followed.
#pragma once

#include <nlohmann/json.hpp>

#include "frame/far_ptr.h"
#include "frame/memory.h"

namespace qrx::psi {

using Json = nlohmann::ordered_json;

// "SSSS:OOOO" in hexadecimal.
std::string addressText(FarPtr address);

// The report's fields: the table, the originator, the request tag, the
// probe data address and one member per record ("ga", "message", "ds",
// "er"), null for a record whose slot is null. Texts are converted from
// code page 437 to UTF-8.
Json decodeRequest(const Memory& memory, FarPtr recordTable, FarPtr probeData);

}  // namespace qrx::psi
