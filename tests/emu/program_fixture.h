// Runs one of the assembled test programs in a fresh emulated process of a
// kernel over a temporary drive C:, capturing what it writes to handles 1
// and 2.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emu/emulated_program.h"
#include "library/library_module.h"
#include "tests/support/temp_dir.h"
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
        program = std::make_unique<emu::EmulatedProgram>(*kernel, std::move(spec));
        program->machine().setConsole([this](std::uint16_t handle, std::span<const std::uint8_t> bytes) {
            (handle == 2 ? err : out).append(bytes.begin(), bytes.end());
        });
        const auto bytes = programBytes(name);
        EXPECT_FALSE(bytes.empty()) << name << " was not built";
        if (auto error = program->load(bytes)) ADD_FAILURE() << *error;
        return *program;
    }
    emu::ProgramEnd run(const std::string& name, std::string arguments = {}) {
        start(name, std::move(arguments));
        return program->run();
    }

    TempDir dir;
    std::unique_ptr<zephos::Kernel> kernel;
    std::unique_ptr<emu::EmulatedProgram> program;
    std::string out, err;
};

}  // namespace qrx::test
