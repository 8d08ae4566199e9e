// A kernel and one process with the library loaded, made from the C
// interface's settings: the drives, DPATH, the current directory, the
// module path, the code page and the built-in message files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zephos/kernel.h"
#include "zephos/process.h"

namespace qrx::api {

struct SetupOptions {
    std::vector<std::pair<char, std::string>> drives;
    bool hasDpath = false;
    std::string dpath;
    bool hasCurrentDirectory = false;
    std::string currentDirectory;
    std::vector<std::filesystem::path> modulePath;
    std::uint16_t codePage = 437;
    bool builtinFiles = true;
    std::uint32_t readSnapshotLimit = 0;
};

struct SetUp {
    std::unique_ptr<zephos::Kernel> kernel;
    zephos::Process* process = nullptr;
    std::uint16_t library = 0;
    std::string dpath;  // as the process's DPATH holds it
};

// Fails with a sentence a person can act on.
bool setUpSession(const SetupOptions& options, SetUp& out, std::string& error);

}  // namespace qrx::api
