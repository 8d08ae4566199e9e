// NlBuildArgv over an arbitrary argument text (the input up to its first
// NUL byte): the vector must hold 1 to 20 slots, every word slot must point
// into ArgumentText and hold the words a plain split of the first 261
// characters gives, and nothing past ArgumentText may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "runtime/runtime_data.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

namespace {

using namespace qrx;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void require(bool ok) {
    if (!ok) std::abort();
}

// Bytes reserved for the argument text; an input may use at most 999 of them, which leaves one for
// its closing NUL.
constexpr std::size_t kRoom = 1000;

struct World {
    zephos::Kernel kernel;
    zephos::Process* process;
    std::uint16_t library = 0;
    FarPtr arguments;
    World() {
        tool::offerLibrary(kernel);
        zephos::ProcessSpec spec;
        spec.programName = "C:\\P.EXE";
        spec.arguments = std::string(kRoom, 'x');  // room for any input
        tool::LoadedLibrary loaded;
        tool::startWithLibrary(kernel, spec, loaded);
        process = loaded.process;
        library = loaded.library;
        // The arguments follow the program name and its NUL: "C:\P.EXE" is 8 characters, so they
        // begin 9 bytes past the command line's offset.
        arguments = FarPtr::make(process->environmentSegment(),
                                 static_cast<std::uint16_t>(process->commandLineOffset() + spec.programName.size() + 1));
    }
};

// Computes the expected words independently of the library, from the text cut to what ArgumentText
// holds beside a final NUL.
std::vector<std::string> reference(std::string text) {
    if (text.size() > runtime_data::kArgumentTextSize - 1) text.resize(runtime_data::kArgumentTextSize - 1);
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        // Reached after blanks are skipped, so empty or all-blank text gives no words and trailing
        // blanks add no empty one.
        if (at == text.size()) break;
        // With 20 slots, 18 words are split off and the 19th takes the whole remainder, inner
        // blanks included: 25 words "a" end in "a a a a a a a", and argc is 20.
        if (words.size() == runtime_data::kArgvSlots - 2) {
            words.push_back(text.substr(at));
            break;
        }
        std::size_t end = text.find_first_of(" \t", at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and shared by all inputs, so each run must write its own text and NUL over the
    // previous one.
    static World world;
    std::string text(reinterpret_cast<const char*>(data), std::min(size, kRoom - 1));
    text = text.substr(0, text.find('\0'));
    const Memory& mem = world.process->segments();
    writeText(mem, world.arguments, text);
    writeByte(mem, world.arguments + static_cast<std::uint16_t>(text.size()), 0);

    zephos::Thread& t = world.process->mainThread();
    LibraryInstance* instance = libraryInstanceOf(*world.process->module(world.library));
    const FarPtr after = runtime_data::at(*instance, runtime_data::kArgumentText + runtime_data::kArgumentTextSize);
    // Copied before the call, since the comparison afterwards needs the old contents.
    const std::string before(readString(mem, after));
    require(t.call(world.library, 60, {}).regs.ax == 0);
    require(std::string(readString(mem, after)) == before);

    const std::uint16_t argc = readWord(mem, runtime_data::at(*instance, runtime_data::kArgc));
    const std::vector<std::string> words = reference(text);
    require(argc == words.size() + 1 && argc >= 1 && argc <= runtime_data::kArgvSlots);
    for (std::uint16_t i = 1; i < argc; ++i) {
        // Far pointers take 4 bytes, so slot 3 lies 12 bytes into the vector. Slot 0 is no word,
        // hence the start at 1 and words[i - 1] below.
        const FarPtr slot = readFar(mem, runtime_data::at(*instance, static_cast<std::uint16_t>(runtime_data::kArgv + 4 * i)));
        require(slot.selector() == instance->dataSegment());
        const std::uint16_t text = runtime_data::at(*instance, runtime_data::kArgumentText).offset();
        require(slot.offset() >= text && slot.offset() < text + runtime_data::kArgumentTextSize);
        require(std::string(readString(mem, slot)) == words[i - 1]);
    }
    return 0;
}
