/*
 * Creates a uniquely named directory, writes test files below it and removes the whole tree on
 * destruction.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/xattr.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace qrx::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrxtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path is taken from pattern only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view relative, std::string_view bytes) const {
    std::filesystem::path file = path_ / std::filesystem::path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool TempDir::keepsUserAttributes() const {
    const std::filesystem::path probe = path_ / ".xattr-probe";
    std::ofstream(probe).put('x');
    // Tries a real attribute on a real file; whatever the error, failure counts as unsupported.
    const bool kept = ::setxattr(probe.c_str(), "user.qrx.probe", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return kept;
}

}  // namespace qrx::test
