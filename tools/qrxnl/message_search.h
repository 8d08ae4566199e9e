// Where the library looked for a message file, place by place, so that
// qrxnl message can say which places it tried and which one served. A bare
// name is looked for by the kernel's own search, watched while the call
// runs: in the current directory, then in each DPATH directory (the
// built-in files' drive last among them), then in the root of the boot
// drive. A name with a drive or a directory is opened as given.
#pragma once

#include <functional>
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

// A name the library opens as given: its one place, as the kernel resolves it.
SearchPlace placeGiven(Session& session, const std::string& name);

// Records every place the session's kernel tries in its searches while the
// watch lives, in order, and shows each to `tried` as it is tried.
class SearchWatch {
public:
    SearchWatch(Session& session, std::function<void(const SearchPlace&)> tried);
    ~SearchWatch();
    SearchWatch(const SearchWatch&) = delete;
    SearchWatch& operator=(const SearchWatch&) = delete;

    const std::vector<SearchPlace>& places() const { return places_; }

private:
    Session& session_;
    std::function<void(const SearchPlace&)> tried_;
    std::vector<SearchPlace> places_;
    std::size_t searches_ = 0;
};

}  // namespace qrx::tool
