// Runs one of the assembled test programs in a fresh emulated process of a
// kernel over a temporary drive C:, its standard handles on files of their
// own: handle 0 reads `input`, what it writes to handles 1 and 2 is kept.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emu/emulated_program.h"
#include "library/library_module.h"
#include "tests/support/temp_dir.h"
#include "zephos/file_system.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"

namespace qrx::test {

inline std::vector<std::uint8_t> programBytes(const std::string& name) {
    std::ifstream in(std::string(QRX_PROGRAM_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramFixture : public ::testing::Test {
protected:
    // Loads the program into a new process; arguments as the command line has them.
    emu::EmulatedProgram& start(const std::string& name, std::string arguments = {},
                                std::vector<std::string> environment = {}) {
        if (!kernel) {
            kernel = std::make_unique<zephos::Kernel>(zephos::KernelConfig{.drives = {{'C', dir.path()}}});
            kernel->modules().add(libraryModuleImage());
        }
        zephos::ProcessSpec spec;
        spec.programName = "C:\\" + name;
        spec.arguments = std::move(arguments);
        spec.environment = std::move(environment);
        for (int handle = 0; handle < 3; ++handle) {
            streams[handle].reset(::memfd_create("standard", MFD_CLOEXEC));
            EXPECT_GE(streams[handle].get(), 0);
            spec.standardHandles[handle] = closed[handle] ? zephos::StandardHandle::closed()
                                                          : zephos::StandardHandle::onDescriptor(streams[handle].get());
        }
        EXPECT_EQ(::pwrite(streams[0].get(), input.data(), input.size(), 0), static_cast<ssize_t>(input.size()));
        program = std::make_unique<emu::EmulatedProgram>(*kernel, std::move(spec));
        const auto bytes = programBytes(name);
        EXPECT_FALSE(bytes.empty()) << name << " was not built";
        if (auto error = program->load(bytes)) ADD_FAILURE() << *error;
        return *program;
    }
    // Runs it; `out` and `err` then hold what it wrote to handles 1 and 2.
    emu::ProgramEnd run(const std::string& name, std::string arguments = {}) {
        start(name, std::move(arguments));
        emu::ProgramEnd end = program->run();
        out = written(1);
        err = written(2);
        return end;
    }
    std::string written(int handle) const {
        std::string bytes(1 << 16, '\0');
        const ssize_t n = ::pread(streams[handle].get(), bytes.data(), bytes.size(), 0);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }

    TempDir dir;
    std::unique_ptr<zephos::Kernel> kernel;
    std::unique_ptr<emu::EmulatedProgram> program;
    std::string input;  // what handle 0 reads
    std::array<bool, 3> closed{};  // standard handles the process starts without
    std::string out, err;
    std::array<zephos::HostDescriptor, 3> streams;  // the files behind handles 0, 1 and 2
};

}  // namespace qrx::test
