#include "tools/resgen/resgen.h"
namespace qrx::resgen {
bool compileMenusAndAccelerators(const std::filesystem::path&, std::vector<CompiledResource>&, std::string&) { return true; }
}
