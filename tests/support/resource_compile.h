// Runs one of the resource generator's compilers over data files written
// into a fresh directory, as the build runs it over resources/.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/resgen/resgen.h"

namespace qrx::test {

struct Compiled {
    bool ok = false;
    std::string error;
    std::vector<resgen::CompiledResource> out;
};

using ResourceCompiler = bool (*)(const std::filesystem::path&, std::vector<resgen::CompiledResource>&,
                                  std::string&);

// `files` holds paths relative to the resource directory and their texts.
inline Compiled compileResources(ResourceCompiler compiler,
                                 const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir dir;
    for (const auto& [name, text] : files) dir.write(name, text);
    Compiled c;
    c.ok = compiler(dir.path(), c.out, c.error);
    return c;
}

}  // namespace qrx::test
