// The decoder against the engine: random encodings (every opcode map, ModRM
// and SIB forms, prefix sets) run one at a time at privilege 3 in a 16-bit
// segment, every memory access the engine makes recorded by its own hooks.
// The general registers carry large upper halves, so an offset formed with
// 32 bits lands far above anything a 16-bit offset can reach: each such
// access must be one the decoder predicted (a 32-bit offset access, at the
// offset the machine then checks), or the machine's limit check misses it.
//
// The sample is fixed (seed and count) in CI; a longer run:
//   QRX_DIFFERENTIAL_COUNT=2000000 QRX_DIFFERENTIAL_SEED=7 qrx_emu_tests --gtest_filter='DecoderAgainstEngine*'
// (QRX_TRACE=1 prints each encoding before it runs, to name one that aborts the engine).
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "emu/code_scan.h"
#include "emu/descriptors.h"
#include "emu/instruction.h"

namespace qrx::emu {
namespace {

constexpr std::uint32_t kLowMemory = 0x200000;  // all a 16-bit offset can reach here
constexpr std::uint32_t kGdt = 0x1000, kTss = 0x2000, kRing0Code = 0x3000, kRing0Stack = 0x4000;
constexpr std::uint32_t kCodeBase = 0x10000, kDataBase = 0x20000;
constexpr std::uint16_t kCodeSel = 0x2B, kDataSel = 0x33;
constexpr std::uint16_t kSiteIp = 0x100;
constexpr std::size_t kWindow = 15;

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

struct EngineAccess {
    int type;
    std::uint64_t address;
};

// A bare engine at privilege 3 in 16-bit code and data segments of 64 KB,
// entered as the machine enters its programs: a far return from ring 0.
class Ring3Engine {
public:
    Ring3Engine() {
        if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) throw std::runtime_error("uc_open");
        // The code segment is not writable, as in the machine: a store into
        // the block being run is something else the engine gets wrong.
        uc_mem_map(uc_, 0, kCodeBase, UC_PROT_ALL);
        uc_mem_map(uc_, kCodeBase, kDataBase - kCodeBase, UC_PROT_READ | UC_PROT_EXEC);
        uc_mem_map(uc_, kDataBase, kLowMemory - kDataBase, UC_PROT_READ | UC_PROT_WRITE);
        const std::uint8_t ring0 = access::kPresent | access::kCodeOrData | access::kAccessed;
        const std::uint64_t gdt[7] = {
            0,
            encodeDescriptor({kRing0Code, 0xFFF, std::uint8_t(ring0 | access::kCode | access::kReadWrite)}),
            encodeDescriptor({kRing0Stack, 0xFFF, std::uint8_t(ring0 | access::kReadWrite)}),
            encodeDescriptor({kTss, 0x2B, access::kPresent | access::kBusyTss}),
            0,
            encodeDescriptor({kCodeBase, 0xFFFF, accessFor(zephos::SegmentKind::ReadableCode)}),
            encodeDescriptor({kDataBase, 0xFFFF, accessFor(zephos::SegmentKind::Data)}),
        };
        uc_mem_write(uc_, kGdt, gdt, sizeof gdt);
        const std::uint8_t farReturn = 0xCB;
        uc_mem_write(uc_, kRing0Code, &farReturn, 1);
        const std::uint16_t frame[4] = {kSiteIp, kCodeSel, 0x8000, kDataSel};
        uc_mem_write(uc_, kRing0Stack + 0x800, frame, sizeof frame);
        uc_x86_mmr gdtr{0, kGdt, sizeof gdt - 1, 0};
        uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr);
        uc_x86_mmr tr{0x18, kTss, 0x2B, std::uint32_t{access::kPresent | access::kAvailableTss} << 8};
        uc_reg_write(uc_, UC_X86_REG_TR, &tr);
        set(UC_X86_REG_SS, 0x10);
        set(UC_X86_REG_ESP, 0x800);
        set(UC_X86_REG_CS, 0x08);
        for (int id : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS}) set(id, kDataSel);
        const std::uint8_t nop = 0x90;
        uc_mem_write(uc_, kCodeBase + kSiteIp, &nop, 1);
        if (uc_emu_start(uc_, 0, kCodeBase + kSiteIp, 0, 0) != UC_ERR_OK) throw std::runtime_error("entering ring 3");
        // Every byte of the MMX and SSE registers set: a masked store
        // (MASKMOVQ, MASKMOVDQU) stores nothing under a zero mask.
        const std::uint64_t ones[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
        for (int i = 0; i < 8; ++i) {
            uc_reg_write(uc_, UC_X86_REG_MM0 + i, ones);
            uc_reg_write(uc_, UC_X86_REG_XMM0 + i, ones);
        }
        uc_context_alloc(uc_, &entered_);
        uc_context_save(uc_, entered_);

        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_VALID, reinterpret_cast<void*>(&Ring3Engine::onAccess), this, 1, 0);
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Ring3Engine::onBadAccess), this, 1, 0);
        uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Ring3Engine::onInterrupt), this, 1, 0);
    }
    ~Ring3Engine() {
        uc_context_free(entered_);
        uc_close(uc_);
    }

    // Runs one instruction at CS:kSiteIp with these registers; the data
    // accesses it made (fetches left out).
    std::vector<EngineAccess> runOne(std::span<const std::uint8_t> bytes, const GeneralRegisters& regs) {
        uc_context_restore(uc_, entered_);
        static constexpr int kIds[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                        UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
        for (int i = 0; i < 8; ++i) set(kIds[i], regs.r[i]);
        uc_mem_write(uc_, kCodeBase + kSiteIp, bytes.data(), bytes.size());
        uc_ctl_remove_cache(uc_, kCodeBase + kSiteIp, kCodeBase + kSiteIp + bytes.size());
        accesses_.clear();
        uc_emu_start(uc_, kSiteIp, kCodeBase + 0xFFF0, 0, 1);
        return accesses_;
    }

private:
    void set(int id, std::uint64_t value) { uc_reg_write(uc_, id, &value); }
    static void onAccess(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* user) {
        static_cast<Ring3Engine*>(user)->accesses_.push_back({type, address});
    }
    static bool onBadAccess(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* user) {
        if (type != UC_MEM_FETCH_UNMAPPED && type != UC_MEM_FETCH_PROT)
            static_cast<Ring3Engine*>(user)->accesses_.push_back({type, address});
        return false;
    }
    static void onInterrupt(uc_engine* uc, std::uint32_t, void*) { uc_emu_stop(uc); }

    uc_engine* uc_ = nullptr;
    uc_context* entered_ = nullptr;
    std::vector<EngineAccess> accesses_;
};

// Prefixes in a random order and number, an opcode from one of the four
// maps, then random bytes for the ModRM, SIB, displacement and immediate.
std::vector<std::uint8_t> randomEncoding(std::mt19937_64& rng) {
    auto chance = [&](int oneIn) { return rng() % oneIn == 0; };
    std::array<std::uint8_t, 5> prefixes{};
    std::size_t count = 0;
    if (!chance(4)) prefixes[count++] = 0x67;
    if (chance(3)) prefixes[count++] = 0x66;
    if (chance(6)) prefixes[count++] = chance(2) ? 0xF2 : 0xF3;
    if (chance(8)) prefixes[count++] = 0xF0;
    if (chance(4)) prefixes[count++] = std::array<std::uint8_t, 6>{0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65}[rng() % 6];
    std::shuffle(prefixes.begin(), prefixes.begin() + static_cast<std::ptrdiff_t>(count), rng);
    std::vector<std::uint8_t> bytes(kWindow);
    std::size_t at = 0;
    for (; at < count; ++at) bytes[at] = prefixes[at];
    const auto map = rng() % 4;
    if (map != 0) bytes[at++] = 0x0F;
    if (map == 2) bytes[at++] = 0x38;
    if (map == 3) bytes[at++] = 0x3A;
    for (; at < kWindow; ++at) bytes[at] = static_cast<std::uint8_t>(rng());
    return bytes;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        text += b;
    }
    return text;
}

TEST(DecoderAgainstEngine, EveryAccessWithA32BitOffsetIsOneTheDecoderPredicts) {
    const std::uint64_t seed = environmentNumber("QRX_DIFFERENTIAL_SEED", 23);
    const std::uint64_t count = environmentNumber("QRX_DIFFERENTIAL_COUNT", 30000);
    std::mt19937_64 rng(seed);
    std::unique_ptr<Ring3Engine> engine;
    std::uint64_t ran = 0, wide = 0, misses = 0;
    for (std::uint64_t n = 0; n < count; ++n) {
        // A fresh engine now and then: after some 100,000 translations
        // dropped one by one, this engine version crashes.
        if (n % 20000 == 0) engine = std::make_unique<Ring3Engine>();
        std::vector<std::uint8_t> bytes = randomEncoding(rng);
        const Instruction insn = decodeInstruction(bytes);
        // The engine translates on past the one instruction it runs: what
        // follows is NOPs, and nothing it runs is what the machine refuses.
        if (insn.decoded) std::fill(bytes.begin() + insn.length, bytes.end(), 0x90);
        bytes.resize(kWindow + 16, 0x90);
        if (!scanCode(bytes, false).refused.empty()) continue;
        GeneralRegisters regs;
        for (int i = 0; i < 8; ++i)
            regs.r[i] = (0x01000000u * static_cast<std::uint32_t>(i + 1)) | static_cast<std::uint16_t>(rng());
        const std::vector<MemoryAccess> predicted =
            insn.wideAddressAccess() ? memoryAccesses(insn, regs) : std::vector<MemoryAccess>{};
        ++ran;
        if (std::getenv("QRX_TRACE")) std::fprintf(stderr, "%s\n", hexBytes(bytes).c_str());
        for (const EngineAccess& a : engine->runOne(bytes, regs)) {
            if (a.address < kLowMemory) continue;
            ++wide;
            // The machine checks the first byte's offset: the access must
            // start at it or within the operand that follows it.
            const bool foreseen = std::any_of(predicted.begin(), predicted.end(), [&](const MemoryAccess& p) {
                const std::uint32_t base = p.segment == SegmentRegister::CS ? kCodeBase : kDataBase;
                return static_cast<std::uint32_t>(a.address - (base + p.offset)) < 1024;
            });
            if (foreseen) continue;
            if (++misses <= 20)
                ADD_FAILURE() << "unpredicted access to " << std::hex << a.address << " (type " << std::dec << a.type
                              << ") by " << hexBytes(bytes) << "decoded " << insn.decoded << " length "
                              << int(insn.length) << " wide " << insn.wideAddressAccess();
            break;
        }
    }
    EXPECT_EQ(misses, 0u) << "of " << ran << " encodings run (seed " << seed << ")";
    // The sample must reach the forms it is about.
    EXPECT_GT(wide, ran / 10) << "too few accesses with a 32-bit offset to prove anything";
}

}  // namespace
}  // namespace qrx::emu
