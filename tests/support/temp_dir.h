// A fresh Linux directory for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <string_view>

namespace qrx::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the directory, making its parent directories.
    void write(std::string_view relative, std::string_view bytes) const;
    // Whether the directory's file system keeps user extended attributes;
    // the tests of them are skipped where it does not.
    bool keepsUserAttributes() const;

private:
    std::filesystem::path path_;
};

}  // namespace qrx::test
