#include "tools/qrxnl/message_search.h"

#include "zephos/file_system.h"

namespace qrx::tool {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool namesADirectory(const std::string& name) {
    return (name.size() > 1 && name[1] == ':') || name.find_first_of("\\/") != std::string::npos;
}

std::vector<SearchPlace> messageFileSearch(Session& session, const std::string& name) {
    zephos::FileSystem& files = session.kernel().files();
    const std::string cwd = session.process().currentDirectory();
    std::vector<SearchPlace> places;
    auto tryPlace = [&](const std::string& where, const std::string& candidate) {
        SearchPlace place{where, candidate, "", false, false};
        zephos::ResolvedPath resolved;
        const std::uint16_t rc = files.resolve(candidate, cwd, resolved);
        if (!resolved.zephos.empty()) place.zephos = resolved.zephos;
        place.linuxPath = resolved.host;
        place.memory = resolved.memory != nullptr ||
                       (session.builtInDrive() != 0 && !place.zephos.empty() && place.zephos[0] == session.builtInDrive());
        place.found = rc == 0 && resolved.entry.regular;
        places.push_back(place);
        return place.found;
    };
    if (namesADirectory(name)) {
        tryPlace("at the path given", name);
        return places;
    }
    if (tryPlace("in the current directory", name)) return places;
    const std::string& list = session.dpath();
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string directory = list.substr(at, end - at);
        at = end + 1;
        if (directory.empty()) continue;
        // "X:" alone is that drive's current directory, not its root.
        const bool driveOnly = directory.size() == 2 && directory[1] == ':';
        if (!driveOnly && !isSeparator(directory.back())) directory += '\\';
        if (tryPlace("along DPATH", directory + name)) return places;
    }
    tryPlace("in the boot drive's root", "C:\\" + name);
    return places;
}

}  // namespace qrx::tool
