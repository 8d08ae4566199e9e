// The machine's protection: the system area out of ring 3's reach, the
// task segment that turns gates into traps, the scan of code segments for
// what the engine would run unchecked, and the traps a fault becomes.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "emu/code_scan.h"
#include "emu/machine.h"
#include "emu/machine_layout.h"

namespace qrx::emu {

namespace {

// Indexed by the numeric value of SegmentRegister, as is kSegmentNames below. The two must keep
// the same order, or a check would read one register and report another.
constexpr int kSegmentIds[] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                               UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};
constexpr const char* kSegmentNames[] = {"ES", "CS", "SS", "DS", "FS", "GS"};
// No x86 instruction is longer than 15 bytes, so a window of this size holds a whole one. Code
// that decodes first makes sure that the window ends inside guest memory.
constexpr std::size_t kLongestInstruction = 15;

// The limit test also bounds the scan, which reads limit + 1 bytes. A descriptor that fails any of
// these tests counts as no code and gets neither hooks nor exits.
bool isCode(const Descriptor& d) { return d.present() && d.codeOrData() && d.code() && d.limit < kMaxSegmentSize; }

// Text beyond 159 characters is cut off. The format is an ordinary run-time argument here, so the
// caller must match its conversions to the values: 32 bits at most for %X, a C string for %s.
std::string hex(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

void Machine::setUpSystemArea() {
    using namespace layout;
    const std::uint32_t rw = UC_PROT_READ | UC_PROT_WRITE;
    if (!memory_->mapSystem(kLdtOffset, kLdtSize, rw) || !memory_->mapSystem(kTablesOffset, kPage, rw) ||
        !memory_->mapSystem(kCodeOffset, kPage, UC_PROT_READ | UC_PROT_EXEC) ||
        !memory_->mapSystem(kStackOffset, kPage, rw))
        throw std::runtime_error("mapping the system area");

    auto* gdt = reinterpret_cast<std::uint64_t*>(memory_->host(kGdtLinear));
    const std::uint8_t ring0 = access::kPresent | access::kCodeOrData | access::kAccessed;
    gdt[kRing0Code / 8] = encodeDescriptor(
        {.base = kCodeLinear, .limit = kPage - 1, .access = std::uint8_t(ring0 | access::kCode | access::kReadWrite)});
    gdt[kRing0Stack / 8] = encodeDescriptor(
        {.base = kStackLinear, .limit = kPage - 1, .access = std::uint8_t(ring0 | access::kReadWrite)});
    gdt[kLdtSelector / 8] = encodeDescriptor({.base = GuestSegments::kLdtLinear,
                                              .limit = GuestSegments::kLdtLimit,
                                              .access = access::kPresent | access::kLdt});
    gdt[kTssSelector / 8] =
        encodeDescriptor({.base = kTssLinear, .limit = kTssLimit, .access = access::kPresent | access::kBusyTss});
    memory_->host(kCodeLinear + kEnterOffset)[0] = kFarReturn;
    memory_->host(kCodeLinear + kStopOffset)[0] = kHalt;

    auto load = [&](int id, uc_x86_mmr value, const char* what) {
        if (uc_reg_write(engine_, id, &value) != UC_ERR_OK) throw std::runtime_error(what);
    };
    load(UC_X86_REG_GDTR, {0, kGdtLinear, kGdtEntries * 8 - 1, 0}, "loading GDTR");
    load(UC_X86_REG_LDTR,
         {kLdtSelector, GuestSegments::kLdtLinear, GuestSegments::kLdtLimit,
          std::uint32_t{access::kPresent | access::kLdt} << 8},
         "loading LDTR");
    // The register keeps the type the segment had when it was loaded (not
    // yet busy), as the processor's own load does; the engine checks it.
    load(UC_X86_REG_TR,
         {kTssSelector, kTssLinear, kTssLimit, std::uint32_t{access::kPresent | access::kAvailableTss} << 8},
         "loading TR");
    // Exits stop the engine before it translates an instruction there.
    if (uc_ctl_exits_enable(engine_) != UC_ERR_OK) throw std::runtime_error("enabling exits");
    // Everything mapped so far is the system area, supervisor-only: from
    // here on ring 3 reaches only the user pages of segments in use.
    if (!memory_->enablePaging()) throw std::runtime_error("turning paging on");
}

void Machine::updateExits() {
    if (!exitsChanged_) return;
    std::vector<std::uint64_t> exits;
    for (const auto& [index, scanned] : code_)
        for (const RefusedRun& run : scanned.refused)
            if (!run.translatable)
                for (std::uint32_t offset = run.first; offset <= run.last; ++offset)
                    exits.push_back(scanned.base + offset);
    exits.push_back(layout::kCodeLinear + layout::kStopOffset);
    if (uc_ctl_set_exits(engine_, exits.data(), exits.size()) != UC_ERR_OK) throw std::runtime_error("setting exits");
    exitsChanged_ = false;
}

void Machine::forgetCodeSegment(std::uint16_t index) {
    auto it = code_.find(index);
    if (it == code_.end()) return;
    for (std::size_t hook : it->second.hooks) uc_hook_del(engine_, hook);
    if (it->second.exits != 0) exitsChanged_ = true;
    code_.erase(it);
}

void Machine::scanCodeSegment(std::uint16_t index) {
    forgetCodeSegment(index);
    const Descriptor d = segments_->descriptor(selectorForIndex(index));
    if (!isCode(d)) return;
    ScannedCode scanned{d.base, d.limit, {}, {}};
    const CodeSites sites = scanCode({memory_->host(d.base), std::size_t{d.limit} + 1}, !d.readWrite());
    for (auto [first, last] : sites.checked) {
        uc_hook hook;
        if (uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::onCheckedSite), this,
                        d.base + first, d.base + last) != UC_ERR_OK)
            throw std::runtime_error("hooking a checked instruction");
        scanned.hooks.push_back(hook);
    }
    for (const CodeSites::Refused& r : sites.refused) {
        auto& runs = scanned.refused;
        if (!runs.empty() && runs.back().last + 1 == r.offset && runs.back().trap == r.trap &&
            runs.back().reason == r.reason)
            runs.back().last = r.offset;
        else
            runs.push_back({r.offset, r.offset, r.trap, r.translatable, r.reason});
    }
    // An exit where the segment ends keeps the engine from translating a
    // block across the end: the block's own faults then come first, and
    // running off the end is the trap of the instruction past it. (IP wraps
    // at 64 KB: a segment of 64 KB has no end to run off.)
    if (d.limit < 0xFFFF) scanned.refused.push_back({d.limit + 1, d.limit + 1, trap::kGeneralProtection, false, nullptr});
    // What the engine translates safely is stopped by a hook before it
    // runs, one for runs a few bytes apart (the hook looks the address up);
    // the rest by exits, which stop it before it translates.
    const auto& runs = scanned.refused;
    for (const RefusedRun& run : runs)
        if (!run.translatable) scanned.exits += run.last - run.first + 1;
    for (std::size_t k = 0; k < runs.size();) {
        if (!runs[k].translatable) {
            ++k;
            continue;
        }
        std::uint32_t first = runs[k].first, last = runs[k].last;
        for (++k; k < runs.size() && runs[k].translatable && runs[k].first <= last + kLongestInstruction; ++k)
            last = runs[k].last;
        uc_hook hook;
        if (uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::onRefusedSite), this,
                        d.base + first, d.base + last) != UC_ERR_OK)
            throw std::runtime_error("hooking a refused instruction");
        scanned.hooks.push_back(hook);
    }
    if (scanned.exits != 0) exitsChanged_ = true;
    memory_->codeChanged(d.base, d.limit + 1);
    code_[index] = std::move(scanned);
    if (thread_) updateExits();
}

void Machine::followSegmentChanges() {
    const std::uint64_t changes = segments_->descriptorChanges(), allocations = segments_->codeAllocations();
    if (changes == seenDescriptorChanges_ && allocations == seenCodeAllocations_) return;
    // A code segment allocated since may reuse a slot with the same base
    // and limit as the one scanned there: its bytes are new all the same.
    const bool allocated = allocations != seenCodeAllocations_;
    for (std::uint16_t index = 1; index < GuestMemory::kWindows; ++index) {
        const Descriptor d = segments_->descriptor(selectorForIndex(index));
        auto it = code_.find(index);
        if (isCode(d) &&
            (allocated || it == code_.end() || it->second.base != d.base || it->second.limit != d.limit))
            scanCodeSegment(index);
        else if (!isCode(d) && it != code_.end())
            forgetCodeSegment(index);
    }
    // A register loaded before the change holds the old base and limit, as
    // the processor's would until the kernel's return reloads it.
    if (changes != seenDescriptorChanges_ && thread_)
        for (int id : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS, UC_X86_REG_SS}) {
            std::uint64_t sel = reg(id);
            if ((sel & ~std::uint64_t{3}) != 0) uc_reg_write(engine_, id, &sel);  // refused: it stays as it was
        }
    seenDescriptorChanges_ = changes;
    seenCodeAllocations_ = allocations;
    updateExits();
}

// The low two bits are the privilege level, so selectors 0 to 3 are all null and give base 0. The
// base comes from the descriptor table, not from the copy held inside the processor's register.
std::uint32_t Machine::segmentBase(int registerId) {
    const Selector sel = reg(registerId);
    return (sel & ~3) == 0 ? 0 : segments_->descriptor(sel).base;
}

GeneralRegisters Machine::generalRegisters() {
    // This is the order in which x86 instructions number their registers, so r[4] is the stack
    // pointer, as faultTrap relies on.
    static constexpr int kIds[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                    UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
    std::uint64_t values[8] = {};
    void* out[8];
    for (int i = 0; i < 8; ++i) out[i] = &values[i];
    uc_reg_read_batch(engine_, const_cast<int*>(kIds), out, 8);
    GeneralRegisters regs;
    for (int i = 0; i < 8; ++i) regs.r[i] = static_cast<std::uint32_t>(values[i]);
    return regs;
}

// Tests one access against the table and returns the trap it deserves, or nothing. An offset equal
// to the limit is allowed: with limit 0FFF, offset 0FFF passes and 1000 traps. Null and absent
// segments take the same way out, through limitTrap.
std::optional<Trap> Machine::checkAccess(const MemoryAccess& a, std::uint16_t cs, std::uint16_t ip) {
    const Selector sel = reg(kSegmentIds[static_cast<std::size_t>(a.segment)]);
    const Descriptor d = segments_->descriptor(sel);
    if ((sel & ~3) == 0 || !d.present() || a.offset > d.limit) return limitTrap(a, cs, ip);
    // In a code segment the read-write bit means readable, so a clear bit leaves it execute-only.
    if (d.code() && !d.readWrite())
        return Trap{trap::kGeneralProtection, cs, ip,
                    hex("CS:%X: data access to an execute-only code segment", a.offset)};
    return std::nullopt;
}

// The processor's trap for an access outside its segment: the stack fault
// for SS, general protection for the others.
Trap Machine::limitTrap(const MemoryAccess& a, std::uint16_t cs, std::uint16_t ip) {
    const auto which = static_cast<std::size_t>(a.segment);
    const Selector sel = reg(kSegmentIds[which]);
    const std::uint16_t number = a.segment == SegmentRegister::SS ? trap::kStackFault : trap::kGeneralProtection;
    if ((sel & ~3) == 0)
        return Trap{number, cs, ip, hex("%s:%X through a null selector", kSegmentNames[which], a.offset)};
    const Descriptor d = segments_->descriptor(sel);
    return Trap{number, cs, ip,
                hex("%s:%X past the end of segment %04X (limit %04X)", kSegmentNames[which], a.offset, sel,
                    d.present() ? d.limit : 0)};
}

void Machine::onCheckedSite(uc_struct*, std::uint64_t address, std::uint32_t, void* user) {
    static_cast<Machine*>(user)->checkSite(address);
}

void Machine::onRefusedSite(uc_struct*, std::uint64_t address, std::uint32_t, void* user) {
    auto& m = *static_cast<Machine*>(user);
    if (m.trap_ || m.exitCode_) return;
    const std::uint16_t cs = m.reg(UC_X86_REG_CS);
    const auto ip = static_cast<std::uint16_t>(address - m.segmentBase(UC_X86_REG_CS));
    if (auto t = m.refusedAt(cs, ip)) m.raiseTrap(t->number, t->cs, t->ip, std::move(t->description));
}

std::optional<Trap> Machine::refusedAt(std::uint16_t cs, std::uint16_t ip) {
    if (!isTableSelector(cs)) return std::nullopt;
    const auto it = code_.find(indexOfSelector(cs));
    if (it == code_.end() || it->second.base != segments_->descriptor(cs).base) return std::nullopt;
    const auto& runs = it->second.refused;
    const auto run = std::upper_bound(runs.begin(), runs.end(), ip,
                                      [](std::uint32_t offset, const RefusedRun& r) { return offset < r.first; });
    if (run == runs.begin() || std::prev(run)->last < ip) return std::nullopt;
    const RefusedRun& r = *std::prev(run);
    if (r.reason == nullptr)
        return Trap{r.trap, cs, ip, hex("IP %04X past the end of code segment %04X", ip, cs)};
    return Trap{r.trap, cs, ip, r.reason};
}

void Machine::checkSite(std::uint64_t linear) {
    if (trap_ || exitCode_ || linear + kLongestInstruction > memory_->size()) return;
    const Instruction insn =
        decodeInstruction({memory_->host(static_cast<std::uint32_t>(linear)), kLongestInstruction});
    const std::uint16_t cs = reg(UC_X86_REG_CS);
    const auto ip = static_cast<std::uint16_t>(linear - segmentBase(UC_X86_REG_CS));
    const GeneralRegisters regs = generalRegisters();
    if ((wideOffsetChecks_ && insn.wideAddressAccess()) || insn.accessThroughCs())
        for (const MemoryAccess& access : memoryAccesses(insn, regs))
            if (auto refused = checkAccess(access, cs, ip)) {
                raiseTrap(refused->number, cs, ip, std::move(refused->description));
                return;
            }
    if (insn.wideNearTransfer()) {
        const auto target = nearTarget(insn, ip, regs);
        const Descriptor code = segments_->descriptor(cs);
        if (target && *target > code.limit)
            raiseTrap(trap::kGeneralProtection, cs, ip,
                      hex("jump to IP %X past the end of code segment %04X", *target, cs));
    }
}

namespace {

// Whether a conditional jump (70-7F, 0F 80-8F) or a loop (E0-E3) is taken.
bool taken(const Instruction& insn, std::uint32_t flags, std::uint32_t ecx) {
    const std::uint32_t op = insn.opcode;
    const bool zf = flags & 0x40;
    if (op >= 0xE0 && op <= 0xE3) {
        const std::uint32_t count = insn.addressSize32 ? ecx : ecx & 0xFFFF;
        if (op == 0xE3) return count == 0;
        const bool more = count != 1;  // the count is decremented first
        return op == 0xE2 ? more : op == 0xE1 ? more && zf : more && !zf;
    }
    if (!(op >= 0x70 && op <= 0x7F) && !(op >= 0x0F80 && op <= 0x0F8F)) return true;
    const bool cf = flags & 0x01, pf = flags & 0x04, sf = flags & 0x80, of = flags & 0x800;
    bool holds = false;
    switch ((op & 0x0F) >> 1) {
        case 0: holds = of; break;
        case 1: holds = cf; break;
        case 2: holds = zf; break;
        case 3: holds = cf || zf; break;
        case 4: holds = sf; break;
        case 5: holds = pf; break;
        case 6: holds = sf != of; break;
        case 7: holds = zf || sf != of; break;
    }
    return (op & 1) ? !holds : holds;
}

}  // namespace

std::optional<std::uint32_t> Machine::nearTarget(const Instruction& insn, std::uint16_t ip,
                                                 const GeneralRegisters& regs) {
    if (insn.relativeTransfer()) {
        std::uint64_t flags = 0;
        uc_reg_read(engine_, UC_X86_REG_EFLAGS, &flags);
        if (!taken(insn, static_cast<std::uint32_t>(flags), regs.r[1])) return std::nullopt;
        return std::uint32_t{ip} + insn.length + static_cast<std::uint32_t>(insn.relative);
    }
    if (insn.opcode == 0xFF && insn.registerForm()) return regs.r[insn.modrm & 7];
    // A dword in memory: the return address at SS:SP, or the operand.
    MemoryAccess at{SegmentRegister::SS, regs.r[4] & 0xFFFF};
    if (insn.opcode == 0xFF) {
        const auto accesses = memoryAccesses(insn, regs);
        if (accesses.empty()) return std::nullopt;
        at = accesses.front();
    }
    const Descriptor d = segments_->descriptor(reg(kSegmentIds[static_cast<std::size_t>(at.segment)]));
    // One the segment does not hold faults on its own.
    if (!d.present() || std::uint64_t{at.offset} + 3 > d.limit ||
        std::uint64_t{d.base} + at.offset + 4 > memory_->size())
        return std::nullopt;
    std::uint32_t target = 0;
    std::memcpy(&target, memory_->host(d.base + at.offset), 4);
    return target;
}

Trap Machine::faultTrap(int engineError) {
    const auto err = static_cast<uc_err>(engineError);
    Trap t{trap::kGeneralProtection, reg(UC_X86_REG_CS), currentIp(), {}};
    switch (err) {
        case UC_ERR_INSN_INVALID:
            t.number = trap::kInvalidOpcode;
            t.description = "invalid instruction in the program's own code";
            return t;
        case UC_ERR_FETCH_UNMAPPED:
            t.description = hex("IP %04X past the end of code segment %04X", t.ip, t.cs);
            return t;
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
            break;
        case UC_ERR_WRITE_PROT:
            t.description = "write to a read-only or code segment";
            return t;
        case UC_ERR_READ_PROT:
            t.description = "read of an execute-only code segment";
            return t;
        case UC_ERR_FETCH_PROT:
            t.description = "access the segment does not allow";
            return t;
        case UC_ERR_OK:
            t.description = "the program ran past its end without exiting";
            return t;
        default:
            t.description = std::string("processor stopped: ") + uc_strerror(err);
            return t;
    }
    // A data access met the absent page after a segment (or the absent
    // window of a null selector). The engine may report the start of the
    // translated block with the registers of the faulting instruction: walk
    // the block to the instruction whose operand met the page.
    return accessTrap(badAccess_.value_or(0), t, 256);
}

// The trap of the instruction at t.ip or one of the `steps` after it whose
// access met linear address `bad`, for the trap (SS: the stack fault), its
// address and its report.
Trap Machine::accessTrap(std::uint64_t bad, Trap t, int steps) {
    const std::uint32_t csBase = segmentBase(UC_X86_REG_CS);
    const GeneralRegisters regs = generalRegisters();
    const Selector ss = reg(UC_X86_REG_SS);
    const Descriptor stack = segments_->descriptor(ss);
    std::uint16_t ip = t.ip;
    for (int step = 0; step < steps; ++step) {
        const std::uint64_t linear = std::uint64_t{csBase} + ip;
        if (linear + kLongestInstruction > memory_->size()) break;
        const Instruction insn =
            decodeInstruction({memory_->host(static_cast<std::uint32_t>(linear)), kLongestInstruction});
        if (!insn.decoded) break;
        for (const MemoryAccess& access : memoryAccesses(insn, regs)) {
            const std::uint32_t base = segmentBase(kSegmentIds[static_cast<std::size_t>(access.segment)]);
            const auto into = static_cast<std::uint32_t>(bad - base - access.offset);
            if (into < 64) return limitTrap({access.segment, access.offset + into}, t.cs, ip);
        }
        // A push or pop: SS:SP give or take the bytes it moves.
        const auto fromTop = static_cast<std::uint16_t>(bad - stack.base - regs.r[4]);
        if (insn.usesStack() && bad - stack.base < GuestMemory::kWindow && (fromTop < 0x40 || fromTop >= 0xFFC0))
            return Trap{trap::kStackFault, t.cs, ip,
                        hex("SS:%X past the end of segment %04X (limit %04X)",
                            static_cast<std::uint32_t>(bad - stack.base), ss, stack.limit)};
        ip = static_cast<std::uint16_t>(ip + insn.length);
    }
    t.description = hex("access to linear %08X, outside every segment", static_cast<std::uint32_t>(bad));
    return t;
}

// A page fault: ring 3 met a page that is not present (past a segment's
// end, a freed segment), a supervisor-only page (the system area) or a
// read-only user page (a store into a read-only or code segment). The
// processor reports it at the faulting instruction, with the address in
// CR2; it is reported as the limit or protection trap the access deserves.
Trap Machine::pageFaultTrap() {
    std::uint64_t cr2 = 0;
    uc_reg_read(engine_, UC_X86_REG_CR2, &cr2);
    Trap t{trap::kGeneralProtection, reg(UC_X86_REG_CS), currentIp(), {}};
    constexpr std::uint32_t kPresentUser = 0x05;
    // Only a store faults on a present user page at ring 3.
    if ((memory_->pageEntry(static_cast<std::uint32_t>(cr2)) & kPresentUser) == kPresentUser) {
        t.description = "write to a read-only or code segment";
        return t;
    }
    return accessTrap(cr2, t, 1);
}

}  // namespace qrx::emu
