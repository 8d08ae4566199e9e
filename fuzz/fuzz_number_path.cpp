// The number and path parsers over arbitrary bytes: NlTextToLongBase,
// NlParseDecimal, NlSplitPath and NlComposePath, called by ordinal in a
// process of code page 437 or 932. Input: a control byte (bits 0-1 the
// routine, bit 2 code page 932, bit 3 the text left unterminated, bits 4-7
// the null parts of a compose), a base byte, then the text.
//
// The text lies alone in a segment of its exact size, so a read past its
// end faults; every output lies in a segment of canaries, so a stray write
// changes one. A terminated text must never fault. Composing the parts of a
// path that the split did not cut must give the path back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/far_access.h"
#include "library/library_module.h"
#include "zephos/code_pages.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"
#include "tools/common/loaded_library.h"

namespace qrx {
namespace {

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::uint16_t kCanaryBytes = 32;
constexpr std::size_t kMaxText = 600;

struct Side {
    zephos::Process* process = nullptr;
    zephos::Thread* thread = nullptr;
    std::uint16_t library = 0;
    std::uint16_t codePage = 437;
};

struct World {
    zephos::Kernel kernel;
    Side sides[2];

    World() {
        tool::offerLibrary(kernel);
        const zephos::CountrySetting countries[] = {{1, 437}, {81, 932}};
        for (int i = 0; i < 2; ++i) {
            Side& s = sides[i];
            tool::LoadedLibrary loaded;
            if (tool::startWithLibrary(kernel, {.country = countries[i]}, loaded) != 0) __builtin_trap();
            s.process = loaded.process;
            s.thread = loaded.thread;
            s.library = loaded.library;
            s.codePage = countries[i].codePage;
        }
    }
};

World& world() {
    static World w;
    return w;
}

// A segment of its own, freed at the end of the input.
class Segment {
public:
    Segment(Side& side, std::string_view bytes) : side_(side) {
        at_ = side.process->newSegment(static_cast<std::uint32_t>(bytes.size()));
        writeText(side.process->segments(), at_, bytes);
    }
    ~Segment() { side_.process->segments().free(at_.selector()); }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    FarPtr at(std::uint16_t offset = 0) const { return at_ + offset; }
    std::string bytes(std::uint16_t offset, std::uint16_t length) const {
        auto s = readSpan(side_.process->segments(), at_ + offset, length);
        return {s.begin(), s.end()};
    }

private:
    Side& side_;
    FarPtr at_;
};

// Output areas laid out one after another, each followed by canaries.
class Outputs {
public:
    Outputs(Side& side, std::initializer_list<std::uint16_t> sizes)
        : sizes_(sizes), segment_(side, std::string(total(sizes), static_cast<char>(kCanary))) {}
    FarPtr at(std::size_t i) const { return segment_.at(offset(i)); }
    std::string bytes(std::size_t i) const { return segment_.bytes(offset(i), sizes_[i]); }
    // Every canary intact, and every byte of area i past `used` too.
    void checkAfter(std::size_t i, std::size_t used) const {
        const std::string all = segment_.bytes(offset(i), static_cast<std::uint16_t>(sizes_[i] + kCanaryBytes));
        for (std::size_t k = used; k < all.size(); ++k)
            if (static_cast<std::uint8_t>(all[k]) != kCanary) __builtin_trap();
    }

private:
    static std::uint32_t total(std::initializer_list<std::uint16_t> sizes) {
        std::uint32_t n = 0;
        for (auto s : sizes) n += s + kCanaryBytes;
        return n;
    }
    std::uint16_t offset(std::size_t i) const {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < i; ++k) n += sizes_[k] + kCanaryBytes;
        return static_cast<std::uint16_t>(n);
    }
    std::vector<std::uint16_t> sizes_;
    Segment segment_;
};

// The text's bytes up to its terminator inside the segment; the whole text
// when it has none.
std::string_view untilTerminator(std::string_view text) { return text.substr(0, text.find('\0')); }

void expectOutcome(const CallOutcome& r, bool terminated) {
    if (r.returned()) return;
    // Only a text without a terminator may run into the segment's limit.
    if (terminated || r.status != CallOutcome::Status::Faulted ||
        r.fault->kind() != ProtectionFault::Kind::PastLimit)
        __builtin_trap();
}

void textToLongBase(Side& s, std::string_view text, bool terminated, std::int16_t base) {
    Segment t(s, text);
    Outputs end(s, {4});
    CallOutcome r = s.thread->call(s.library, 83, {t.at(), end.at(0), base});
    expectOutcome(r, terminated);
    if (!r.returned()) return;
    const auto value = static_cast<std::int32_t>(r.regs.dxax());
    if (value == INT32_MIN) __builtin_trap();  // the clamp stops at -2147483647
    const bool valid = base == 0 || (base >= 2 && base <= 36);
    if (!valid) {
        if (value != 0) __builtin_trap();
        end.checkAfter(0, 0);
        return;
    }
    end.checkAfter(0, 4);
    const FarPtr stop = FarPtr::fromRaw(readLong(s.process->segments(), end.at(0)));
    if (stop.selector() != t.at().selector() || stop.offset() > untilTerminator(text).size()) __builtin_trap();
}

void parseDecimal(Side& s, std::string_view text, bool terminated) {
    Segment t(s, text);
    expectOutcome(s.thread->call(s.library, 154, {t.at()}), terminated);
}

// The path NlComposePath should write, from its rules.
std::string composed(std::uint16_t codePage, const std::string* parts[4]) {
    std::string path;
    if (parts[0] && !parts[0]->empty()) path += std::string{(*parts[0])[0], ':'};
    if (parts[1] && !parts[1]->empty()) {
        const std::string& d = *parts[1];
        std::size_t i = 0;
        bool separator = false, any = false;
        while (i < d.size()) {
            if (zephos::isLeadByte(codePage, static_cast<std::uint8_t>(d[i]))) {
                if (i + 1 >= d.size()) break;
                path += d.substr(i, 2);
                i += 2;
                separator = false;
            } else {
                path += d[i];
                separator = d[i] == '\\' || d[i] == '/';
                ++i;
            }
            any = true;
        }
        if (any && !separator) path += '\\';
    }
    if (parts[2]) path += *parts[2];
    if (parts[3]) {
        if (!parts[3]->empty() && (*parts[3])[0] != '.') path += '.';
        path += *parts[3];
    }
    return path;
}

std::string compose(Side& s, const std::string* parts[4]) {
    std::string packed;
    std::uint16_t offsets[4] = {};
    for (int i = 0; i < 4; ++i) {
        offsets[i] = static_cast<std::uint16_t>(packed.size());
        if (parts[i]) packed += *parts[i] + '\0';
    }
    Segment in(s, packed.empty() ? std::string(1, '\0') : packed);
    const std::uint16_t room = static_cast<std::uint16_t>(packed.size() + 8);
    Outputs out(s, {room});
    FarPtr args[4];
    for (int i = 0; i < 4; ++i) args[i] = parts[i] ? in.at(offsets[i]) : FarPtr{};
    CallOutcome r = s.thread->call(s.library, 163, {out.at(0), args[0], args[1], args[2], args[3]});
    if (!r.returned()) __builtin_trap();
    const std::string written = out.bytes(0);
    const std::size_t length = written.find('\0');
    if (length == std::string::npos) __builtin_trap();
    out.checkAfter(0, length + 1);
    const std::string path = written.substr(0, length);
    if (path != composed(s.codePage, parts)) __builtin_trap();
    return path;
}

void splitPath(Side& s, std::string_view text, bool terminated) {
    Segment t(s, text);
    Outputs out(s, {3, 130, 9, 5});
    CallOutcome r = s.thread->call(s.library, 167, {t.at(), out.at(0), out.at(1), out.at(2), out.at(3)});
    expectOutcome(r, terminated);
    if (!r.returned()) return;
    std::string parts[4];
    std::size_t total = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string bytes = out.bytes(i);
        const std::size_t length = bytes.find('\0');
        if (length == std::string::npos) __builtin_trap();  // every output terminated within its cap
        out.checkAfter(i, length + 1);
        parts[i] = bytes.substr(0, length);
        total += length;
    }
    const std::string_view path = untilTerminator(text);
    // The parts are pieces of the path in order, never more than it.
    if (total > path.size()) __builtin_trap();
    if (!parts[3].empty() && parts[3][0] != '.') __builtin_trap();
    if (total != path.size()) return;  // something was cut: no round trip
    const std::string* given[4] = {&parts[0], &parts[1], &parts[2], &parts[3]};
    if (compose(s, given) != path) __builtin_trap();
}

// Up to four parts separated by 0x01 bytes; a set bit of `nulls` passes a
// null pointer for that part.
void composePath(Side& s, std::string_view text, std::uint8_t nulls) {
    std::string pieces[4];
    int k = 0;
    for (char c : untilTerminator(text)) {
        if (c == '\x01' && k < 3) ++k;
        else pieces[k] += c;
    }
    const std::string* parts[4];
    for (int i = 0; i < 4; ++i) parts[i] = (nulls >> i) & 1 ? nullptr : &pieces[i];
    compose(s, parts);
}

}  // namespace
}  // namespace qrx

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qrx;
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    const auto base = static_cast<std::int16_t>(static_cast<std::int8_t>(data[1]));
    std::string text(reinterpret_cast<const char*>(data + 2), std::min(size - 2, kMaxText));
    const bool terminated = (control & 0x08) == 0 || text.empty();
    if (terminated) text += '\0';
    Side& side = world().sides[(control >> 2) & 1];
    switch (control & 3) {
        case 0: textToLongBase(side, text, terminated, base); break;
        case 1: parseDecimal(side, text, terminated); break;
        case 2: splitPath(side, text, terminated); break;
        case 3: composePath(side, text, static_cast<std::uint8_t>(control >> 4)); break;
    }
    return 0;
}
