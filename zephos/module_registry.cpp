#include "zephos/module_registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

namespace qrx::zephos {

namespace {
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool validModuleName(std::string_view name) {
    // A module name is a bare name: no drive, no directory, nothing that
    // could steer the search outside the module path.
    if (name.empty() || name.size() > 8) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}
}  // namespace

ModuleRegistry::ModuleRegistry(std::vector<std::filesystem::path> modulePath)
    : modulePath_(std::move(modulePath)) {}

// Shared objects stay loaded for the kernel's life: module instances made
// from their images may still be alive in processes.
ModuleRegistry::~ModuleRegistry() = default;

void ModuleRegistry::add(ModuleImage& image) {
    std::lock_guard guard(mutex_);
    images_[upper(image.name())] = &image;
}

ModuleImage* ModuleRegistry::find(std::string_view name) {
    if (!validModuleName(name)) return nullptr;
    std::string key = upper(name);
    std::lock_guard guard(mutex_);
    if (auto it = images_.find(key); it != images_.end()) return it->second;
    ModuleImage* image = loadSharedObject(key);
    if (image != nullptr) images_[key] = image;
    return image;
}

ModuleImage* ModuleRegistry::loadSharedObject(const std::string& upperName) {
    std::error_code ec;
    for (const auto& dir : modulePath_) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            std::string file = entry.path().filename().string();
            if (upper(file) != upperName + ".SO") continue;
            void* handle = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) continue;
            auto fn = reinterpret_cast<ModuleImageFunction>(dlsym(handle, kModuleImageSymbol));
            ModuleImage* image = fn ? fn() : nullptr;
            if (image != nullptr && upper(image->name()) == upperName) {
                sharedObjects_.push_back(handle);
                return image;
            }
            dlclose(handle);
        }
    }
    return nullptr;
}

}  // namespace qrx::zephos
