/*
 * Turns a thrown Failure into one line on stderr and a returned status; exceptions of other types
 * pass through runCommand to its caller.
 */
#include "tools/common/failure.h"

#include <cstdio>

namespace qrx::tool {

void fail(int status, std::string message) { throw Failure{status, std::move(message)}; }

int runCommand(const char* program, const std::function<int()>& body) {
    try {
        return body();
    } catch (const Failure& failure) {
        if (!failure.message.empty()) std::fprintf(stderr, "%s: %s\n", program, failure.message.c_str());
        return failure.status;
    }
}

}  // namespace qrx::tool
