// Where the kernel finds modules: images registered in this program, then
// shared objects named NAME.so in the directories of the module path, which
// are made absolute once, when the registry is made. The first directory
// holding a match gives the one file tried, chosen as file names are: the
// exact spelling first, else the least name in byte order that matches but
// for the case of the module name. It is opened and checked (a regular
// file, owned by this user or root, not writable by others) before it is
// loaded, so no constructor of a file that fails the checks ever runs.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "frame/module.h"

namespace qrx::zephos {

class ModuleRegistry {
public:
    explicit ModuleRegistry(std::vector<std::filesystem::path> modulePath);
    ~ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    // Makes an image of this program loadable by its name.
    void add(ModuleImage& image);
    // The image for a module name, or null when none is registered or found.
    ModuleImage* find(std::string_view name);

private:
    ModuleImage* loadSharedObject(const std::string& name);

    std::vector<std::filesystem::path> modulePath_;
    std::mutex mutex_;
    std::map<std::string, ModuleImage*> images_;  // by upper-case name
    std::vector<void*> sharedObjects_;
};

}  // namespace qrx::zephos
