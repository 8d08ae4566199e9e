/*
 * Records the places tried for a message file. For a bare name, SearchWatch hooks the kernel's
 * file searches while it lives and labels each candidate; a name with a directory is resolved
 * directly by placeGiven.
 */
#include "tools/qrxnl/message_search.h"

#include "zephos/file_system.h"

namespace qrx::tool {

namespace {

SearchPlace placeOf(Session& session, std::string where, std::string_view candidate,
                    const zephos::ResolvedPath& resolved, bool found) {
    SearchPlace place{std::move(where), std::string(candidate), "", false, found};
    if (!resolved.zephos.empty()) place.zephos = resolved.zephos;
    place.linuxPath = resolved.host;
    // A path on the built-in drive counts as memory even when nothing was found there.
    place.memory = resolved.memory != nullptr ||
                   (session.builtInDrive() != 0 && !place.zephos.empty() && place.zephos[0] == session.builtInDrive());
    return place;
}

}  // namespace

bool namesADirectory(const std::string& name) {
    // "C:QRX.MSG" and "SUB\QRX.MSG" qualify, "QRX.MSG" does not.
    return (name.size() > 1 && name[1] == ':') || name.find_first_of("\\/") != std::string::npos;
}

SearchPlace placeGiven(Session& session, const std::string& name) {
    zephos::ResolvedPath resolved;
    // A directory may resolve too, but only a regular file counts as found.
    const bool found = session.kernel().files().resolve(name, session.process().currentDirectory(), resolved) == 0 &&
                       resolved.entry.regular;
    return placeOf(session, "at the path given", name, resolved, found);
}

SearchWatch::SearchWatch(Session& session, std::function<void(const SearchPlace&)> tried)
    : session_(session), tried_(std::move(tried)) {
    // The library's first search is of the current directory, then DPATH;
    // when that fails, its second is of the boot drive's root.
    session_.kernel().files().watchSearches(
        [this](std::size_t place, std::string_view candidate, const zephos::ResolvedPath& resolved, bool found) {
            // Place 0 starts a new search: places 0, 1, 2, 0 make the last one the boot drive's
            // root. The count is never reset, so a watch should cover one library call.
            if (place == 0) ++searches_;
            const char* where = searches_ > 1 ? "in the boot drive's root"
                                : place == 0  ? "in the current directory"
                                              : "along DPATH";
            places_.push_back(placeOf(session_, where, candidate, resolved, found));
            if (tried_) tried_(places_.back());
        });
}

// The hook captures `this`, so it must go before the object does.
SearchWatch::~SearchWatch() { session_.kernel().files().watchSearches(nullptr); }

}  // namespace qrx::tool
