// The switchable call trace: MODULE.ordinal name(args) -> result, on stderr.
#pragma once

#include "library/instance.h"
#include "frame/memory.h"

namespace qrx::tool {

void traceCalls(LibraryInstance& instance, const Memory& memory);

}  // namespace qrx::tool
