#include "tools/resgen/resgen.h"
namespace qrx::resgen {
bool compileDialogs(const std::filesystem::path&, std::vector<CompiledResource>&, std::string&) { return true; }
}
