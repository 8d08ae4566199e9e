// Fetches resource `id` of `kind` from the library, decodes it with `read`
// and prints what `view` makes of it; `what` names it in the messages. The
// exit status: 0 shown, 1 absent, 2 malformed, 3 the library not loaded.
#pragma once

#include <cstdio>
#include <iostream>

#include "tools/common/exit_status.h"
#include "tools/qrxnl/library_resources.h"

namespace qrx::tool {

template <class Read, class View>
int printDecodedResource(ResourceKind kind, std::uint16_t id, const char* what, Read read, View view) {
    using namespace exit_status;
    auto lib = openLibraryResources();
    if (!lib) return kFailure;
    const auto bytes = lib->resource(kind, id);
    if (!bytes) {
        std::fprintf(stderr, "qrxnl: the library has no %s %u\n", what, id);
        return kNotFound;
    }
    const auto decoded = read(*bytes);
    if (!decoded) {
        std::fprintf(stderr, "qrxnl: %s %u is malformed\n", what, id);
        return kMalformed;
    }
    std::cout << view(*decoded);
    return kSuccess;
}

}  // namespace qrx::tool
