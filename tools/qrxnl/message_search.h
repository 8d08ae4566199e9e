// Where the library looks for a message file, place by place, so that
// qrxnl message can say which places it tried and which one served: a bare
// name in the current directory, then in each DPATH directory (the
// built-in files' drive last among them), then in the root of the boot
// drive; a name with a drive or a directory is opened as given.
#pragma once

#include <string>
#include <vector>

#include "tools/qrxnl/session.h"

namespace qrx::tool {

struct SearchPlace {
    std::string where;   // "in the current directory", "along DPATH", "in the boot drive's root", "at the path given"
    std::string zephos;  // the path tried
    std::string linuxPath;   // its Linux path; empty on a drive served from memory or on no drive
    bool memory = false; // on a drive served from memory
    bool found = false;  // a regular file is there
};

// The library opens a name with a drive or any directory as it is.
bool namesADirectory(const std::string& name);

// The places tried for `name`, in the library's order, up to the first
// that holds the file.
std::vector<SearchPlace> messageFileSearch(Session& session, const std::string& name);

}  // namespace qrx::tool
