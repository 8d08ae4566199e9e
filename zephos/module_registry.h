// Where the kernel finds modules: images registered in this program, then
// shared objects named NAME.so (matched without regard to case) in the
// directories of the module path.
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
    ModuleImage* loadSharedObject(const std::string& upperName);

    std::vector<std::filesystem::path> modulePath_;
    std::mutex mutex_;
    std::map<std::string, ModuleImage*> images_;  // by upper-case name
    std::vector<void*> sharedObjects_;
};

}  // namespace qrx::zephos
