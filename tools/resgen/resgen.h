// The resource generator: the readable data files under resources/ compiled
// into the stored forms the library carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tools/po/catalogue_translation.h"

namespace qrx::resgen {

struct CompiledResource {
    ResourceKind kind;
    std::uint16_t id;
    std::vector<std::uint8_t> bytes;
};

// Each compiler reads its own data files below `resourceDir`, appends what
// it made and returns true, or sets error (with file and line) and returns
// false.
bool compileStrings(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error);
bool compileDialogs(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error);
// A translated catalogue to build from: its texts replace the catalogue's,
// entry by entry, and every problem found on the way is a finding.
struct Translation {
    const po::CatalogueTranslation* texts = nullptr;
    std::set<po::CatalogueKey> used;
    std::vector<std::string> findings;
};

// The same, with the texts of `translation` in place of the originals.
bool compileStrings(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error, Translation& translation);
bool compileDialogs(const std::filesystem::path& resourceDir, std::vector<CompiledResource>& out,
                    std::string& error, Translation& translation);

bool compileMenusAndAccelerators(const std::filesystem::path& resourceDir,
                                 std::vector<CompiledResource>& out, std::string& error);

}  // namespace qrx::resgen
