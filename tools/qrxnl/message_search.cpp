/*
 * Lists the paths tried for a message file, in order, without opening a message through the
 * library. A name with a drive or a directory is resolved alone; a bare one goes through the
 * kernel's path search and, if that fails, the boot drive's root. Both routes fill the list
 * through one recording lambda, so a hit is its last element.
 */
#include "tools/qrxnl/message_search.h"

#include "zephos/file_system.h"

namespace qrx::tool {

// "C:QRX.MSG" and "SUB\QRX.MSG" count as naming a directory, "QRX.MSG" does not.
bool namesADirectory(const std::string& name) {
    return (name.size() > 1 && name[1] == ':') || name.find_first_of("\\/") != std::string::npos;
}

std::vector<SearchPlace> messageFileSearch(Session& session, const std::string& name) {
    zephos::FileSystem& files = session.kernel().files();
    const std::string cwd = session.process().currentDirectory();
    std::vector<SearchPlace> places;
    auto record = [&](std::string where, std::string_view candidate, const zephos::ResolvedPath& resolved,
                      bool found) {
        SearchPlace place{std::move(where), std::string(candidate), "", false, found};
        if (!resolved.zephos.empty()) place.zephos = resolved.zephos;
        place.linuxPath = resolved.host;
        // The drive letter is compared as well, so a candidate on the built-in drive is marked
        // even when no memory entry was resolved for it.
        place.memory = resolved.memory != nullptr ||
                       (session.builtInDrive() != 0 && !place.zephos.empty() && place.zephos[0] == session.builtInDrive());
        places.push_back(std::move(place));
    };
    auto tryPlace = [&](std::string where, const std::string& candidate) {
        zephos::ResolvedPath resolved;
        const bool found = files.resolve(candidate, cwd, resolved) == 0 && resolved.entry.regular;
        record(std::move(where), candidate, resolved, found);
        return found;
    };
    if (namesADirectory(name)) {
        tryPlace("at the path given", name);
        return places;
    }
    // The current directory, then DPATH, through the kernel's own search.
    const zephos::FileSystem::SearchObserver observe = [&](std::string_view candidate,
                                                           const zephos::ResolvedPath& resolved, bool found) {
        // The first candidate is recognised by the list still being empty, so nothing may be
        // recorded before this search.
        record(places.empty() ? "in the current directory" : "along DPATH", candidate, resolved, found);
    };
    std::string found;
    if (files.findOnPath(session.dpath(), name, cwd, true, found, &observe) == 0) return places;
    tryPlace("in the boot drive's root", "C:\\" + name);
    return places;
}

}  // namespace qrx::tool
