#include "zephos/module_registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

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
// The file of `directory` that stands for module `name`, by the rule of
// file look-up; none when no entry matches.
std::optional<std::filesystem::path> pickFile(const std::filesystem::path& directory, const std::string& name) {
    const std::string exact = name + ".so";
    const std::string folded = upper(name);
    std::optional<std::string> best;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        const std::string file = entry.path().filename().string();
        if (file == exact) return entry.path();
        if (file.size() == exact.size() && file.ends_with(".so") &&
            upper(file.substr(0, name.size())) == folded && (!best || file < *best))
            best = file;
    }
    if (!best) return std::nullopt;
    return directory / *best;
}

// Opens the file that is about to be loaded; -1 unless it is a regular file
// owned by this user or root that others cannot write. Without blocking, so
// that a pipe in the file's place is refused rather than waited on (the
// load reads the file through a name of its own).
int openTrusted(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWOTH) == 0 &&
                         (st.st_uid == ::geteuid() || st.st_uid == 0);
    if (trusted) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

ModuleRegistry::ModuleRegistry(std::vector<std::filesystem::path> modulePath) {
    // Once, against the current directory of now: a later change of it
    // does not move the module path.
    for (const auto& dir : modulePath) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
        if (ec) continue;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
        modulePath_.push_back(ec ? absolute.lexically_normal() : canonical);
    }
}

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
    ModuleImage* image = loadSharedObject(std::string(name));
    if (image != nullptr) images_[key] = image;
    return image;
}

ModuleImage* ModuleRegistry::loadSharedObject(const std::string& name) {
    for (const auto& dir : modulePath_) {
        const std::optional<std::filesystem::path> file = pickFile(dir, name);
        if (!file) continue;
        const int fd = openTrusted(*file);
        if (fd < 0) return nullptr;
        // Loaded through the descriptor that was checked, so that the file
        // cannot be swapped between the check and the load. The loader
        // knows the object by that name from then on, so the descriptor
        // stays open for the program's life once the load succeeded: its
        // number, and so the name, is never given to another file.
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
        void* handle = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr && ::access("/proc/self/fd", F_OK) != 0)
            handle = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);  // no /proc: the path, checked just now
        if (handle == nullptr) {
            ::close(fd);
            return nullptr;
        }
        auto fn = reinterpret_cast<ModuleImageFunction>(dlsym(handle, kModuleImageSymbol));
        ModuleImage* image = fn ? fn() : nullptr;
        if (image != nullptr && upper(image->name()) == upper(name)) {
            sharedObjects_.push_back(handle);
            return image;
        }
        dlclose(handle);
        return nullptr;  // the one file is not the module: no other is tried
    }
    return nullptr;
}

}  // namespace qrx::zephos
