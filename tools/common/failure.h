// How command code gives up: it throws a Failure with the exit status and
// the one line to print, and the command's entry point (runCommand) prints
// the line and returns the status. Code below the entry point neither
// prints its own errors nor hands a status back through every caller.
#pragma once

#include <functional>
#include <string>

namespace qrx::tool {

struct Failure {
    int status;           // an exit status (tools/common/exit_status.h)
    std::string message;  // printed on stderr after the program's name; empty for none
};

[[noreturn]] void fail(int status, std::string message);

// Runs a command body; a Failure it throws is printed on stderr as
// "<program>: <message>" and its status returned.
int runCommand(const char* program, const std::function<int()>& body);

}  // namespace qrx::tool
