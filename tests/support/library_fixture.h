// A kernel over a temporary drive C:, one process with the library loaded,
// and helpers to make far pointers and read them back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "library/instance.h"
#include "tests/support/temp_dir.h"
#include "tools/common/loaded_library.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::test {

// One process of a kernel with the library loaded into it, with helpers.
struct LoadedProcess : tool::LoadedLibrary {
    FarPtr text(std::string_view s) const { return process->newString(s); }
    FarPtr bytes(std::uint32_t size) const { return process->newSegment(size); }
    std::string read(FarPtr at, std::uint32_t length) const;
    std::string readString(FarPtr at) const;
    std::uint16_t word(FarPtr at) const;
    // The handle the library published in NlModuleHandle (ordinal 16), as a
    // tool reads it to reach the resources.
    std::uint16_t publishedHandle() const;
    // A far pointer table of the given texts.
    FarPtr table(std::initializer_list<std::string_view> texts) const;
};

class LibraryFixture : public ::testing::Test {
protected:
    // A kernel with drive C: at the test's directory; the process starts
    // in C:\ with the given environment.
    void boot(std::vector<std::string> environment = {}, zephos::KernelConfig config = {});
    LoadedProcess spawn(std::vector<std::string> environment = {});

    TempDir dir;
    std::unique_ptr<zephos::Kernel> kernel;
    LoadedProcess main;
};

}  // namespace qrx::test
