#include "emu/machine.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "emu/machine_layout.h"
#include "frame/far_access.h"
#include "frame/scope_exit.h"
#include "zephos/thread.h"

namespace qrx::emu {

namespace {

constexpr std::uint32_t kPageFault = 14;

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// "QRXNL001.182 NlGetMessage": the module names its own entries.
std::string entryName(const std::string& module, const ModuleInstance& instance, std::uint16_t ordinal) {
    std::string text = module + "." + std::to_string(ordinal);
    if (auto name = instance.entryName(ordinal)) text += " " + std::string(*name);
    return text;
}

}  // namespace

Machine::Machine()
    : segments_(std::make_shared<GuestSegments>()), engine_(segments_->memory().engine()),
      memory_(&segments_->memory()) {
    setUpSystemArea();
    check(uc_context_alloc(engine_, &reset_), "keeping the processor's state");
    check(uc_context_save(engine_, reset_), "keeping the processor's state");
    uc_hook hook;
    check(uc_hook_add(engine_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Machine::onInterrupt), this, 1, 0),
          "hooking exceptions");
    hooks_.push_back(hook);
    check(uc_hook_add(engine_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Machine::onBadAccess), this, 1, 0),
          "hooking bad accesses");
    hooks_.push_back(hook);
    check(uc_hook_add(engine_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Machine::onStore), this,
                      GuestMemory::kWindow, GuestMemory::kSystemLinear - 1),
          "hooking stores");
    hooks_.push_back(hook);
}

// The engine lives on with the segments (a process may still hold them);
// only this machine's hooks go.
Machine::~Machine() {
    for (std::size_t hook : hooks_) uc_hook_del(engine_, hook);
    for (auto& [index, scanned] : code_)
        for (std::size_t hook : scanned.hooks) uc_hook_del(engine_, hook);
    uc_context_free(reset_);
}

std::uint16_t Machine::reg(int id) {
    std::uint64_t value = 0;
    uc_reg_read(engine_, id, &value);
    return static_cast<std::uint16_t>(value);
}

// 16-bit code's EIP is at most FFFF; where a hook stopped the engine this
// version reads it as the linear address, which lies above every 16-bit
// offset (window 0 is never code).
std::uint16_t Machine::currentIp() {
    std::uint64_t eip = 0;
    uc_reg_read(engine_, UC_X86_REG_EIP, &eip);
    // With paging or a memory hook the engine may leave EIP holding the
    // linear address of the instruction: past 0xFFFF, EIP is no offset of
    // a 16-bit segment.
    const std::uint32_t csBase = segmentBase(UC_X86_REG_CS);
    if (eip > 0xFFFF && eip >= csBase && eip - csBase <= 0xFFFF) eip -= csBase;
    return static_cast<std::uint16_t>(eip);
}

void Machine::setReg(int id, std::uint16_t value) {
    std::uint64_t v = value;
    uc_reg_write(engine_, id, &v);
}

void Machine::bindModule(Selector code, ModuleInstance& module, std::string name) {
    const std::uint32_t linear = segments_->linear(code);
    for (const auto& range : slots_)
        if (range->linear == linear) return;
    const SegmentView view = segments_->segment(code);
    if (!view.present || !view.code) throw std::invalid_argument("binding a module to a segment that is not code");
    std::memset(view.base, layout::kFarReturn, view.size);
    codeChanged(code);
    auto range = std::make_unique<SlotRange>(
        SlotRange{this, linear, view.size, &module, std::move(name), {}, false, nullptr, {}});
    // Every byte is a far return, which ends a translated block, and the
    // segment's pages are read-only at ring 3: each slot is a block of its
    // own, entered only by a far transfer to it. A block hook runs before
    // it as a code hook would, but the engine looks it up among the block
    // hooks (the slots) rather than among every checked instruction's.
    uc_hook hook;
    check(uc_hook_add(engine_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Machine::onSlot), range.get(), linear,
                      linear + view.size - 1),
          "hooking a module's slots");
    hooks_.push_back(hook);
    slots_.push_back(std::move(range));
}

void Machine::bindNearSlots(Selector code, std::uint16_t offset, ModuleInstance& module, std::string name,
                            std::vector<std::uint16_t> ordinals) {
    const SegmentView view = segments_->segment(code);
    if (ordinals.empty()) return;
    if (!view.present || !view.code || std::uint32_t{offset} + ordinals.size() > view.size)
        throw std::invalid_argument("near slots outside their code segment");
    const std::uint32_t linear = segments_->linear(code) + offset;
    std::memset(view.base + offset, layout::kNearReturn, ordinals.size());
    codeChanged(code);
    const auto count = static_cast<std::uint32_t>(ordinals.size());
    auto range = std::make_unique<SlotRange>(
        SlotRange{this, linear, count, &module, std::move(name), std::move(ordinals), true, nullptr, {}});
    uc_hook hook;
    check(uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::onSlot), range.get(), linear,
                      linear + count - 1),
          "hooking near slots");
    hooks_.push_back(hook);
    slots_.push_back(std::move(range));
}

void Machine::codeChanged(Selector code) {
    if (isTableSelector(code)) scanCodeSegment(indexOfSelector(code));
}

void Machine::onSlot(uc_struct*, std::uint64_t address, std::uint32_t, void* user) {
    auto& range = *static_cast<SlotRange*>(user);
    // A C++ exception must not unwind through the emulator's frames.
    try {
        range.machine->slotCall(range, static_cast<std::uint32_t>(address - range.linear));
    } catch (const std::exception& e) {
        range.machine->raiseTrap(trap::kGeneralProtection, 0, 0, std::string("internal error: ") + e.what());
    } catch (...) {
        range.machine->raiseTrap(trap::kGeneralProtection, 0, 0, "internal error: an exception left a library call");
    }
}

bool Machine::refreshStackView(Selector ss) {
    // The view is made from the record it is checked against; describe
    // notes a guest entry that differs from it.
    const std::uint64_t entry = segments_->entryRecord(ss);
    const SegmentView view = segments_->segment(ss);
    if (!view.present || !view.readable || segments_->entryRecord(ss) != entry) {
        stack_ = {};
        return false;
    }
    stack_ = {ss, entry, view.base, view.size};
    return true;
}

inline const BoundRoutine& Machine::boundAt(SlotRange& range, std::uint32_t offset, std::uint16_t ordinal) {
    if (offset < range.bound.size() && range.bound[offset]) [[likely]]
        return *range.bound[offset];
    return bindSlot(range, offset, ordinal);
}

const BoundRoutine& Machine::bindSlot(SlotRange& range, std::uint32_t offset, std::uint16_t ordinal) {
    if (offset >= range.bound.size()) range.bound.resize(std::size_t{offset} + 1);
    // A slot where the module binds no routine (an unknown ordinal, a data
    // item) calls by ordinal, and the module's call says why it refuses.
    std::optional<BoundRoutine> routine = range.module->bind(ordinal);
    if (!routine) routine.emplace(*range.module, ordinal, std::string_view{});
    range.bound[offset] = std::make_unique<const BoundRoutine>(*routine);
    return *range.bound[offset];
}

void Machine::slotCall(SlotRange& range, std::uint32_t offset) {
    ++slotCalls_;
    // Only what every call needs, in one batch: SS:SP for the return
    // address and the arguments and, for a near slot, CS, the caller's own.
    // The rest waits for completeRegisters, and DS, which only routines
    // taking near pointers need, for callerDataSegment: each register the
    // engine reads costs about as much as the routine's dispatch.
    static constexpr int kIds[] = {UC_X86_REG_SS, UC_X86_REG_SP, UC_X86_REG_CS};
    std::uint64_t read[3] = {};
    void* into[3] = {&read[0], &read[1], &read[2]};
    uc_reg_read_batch(engine_, const_cast<int*>(kIds), into, range.nearSlots ? 3 : 2);
    CallerRegisters regs{.cs = static_cast<std::uint16_t>(read[2]),
                         .ss = static_cast<std::uint16_t>(read[0]),
                         .sp = static_cast<std::uint16_t>(read[1]),
                         .processor = this,
                         .partial = true};
    const std::uint16_t ordinal = range.ordinals.empty() ? static_cast<std::uint16_t>(offset) : range.ordinals[offset];
    const FarPtr top = FarPtr::make(regs.ss, regs.sp);
    // The return address: IP, and CS for a far call.
    std::uint16_t returned[2] = {0, regs.cs};
    const std::uint32_t returnSize = range.nearSlots ? 2 : 4;
    const bool viewed = (regs.ss == stack_.selector && segments_->entryHolds(regs.ss, stack_.entry)) ||
                        refreshStackView(regs.ss);
    if (viewed && std::uint32_t{regs.sp} + returnSize <= stack_.size) [[likely]] {
        std::memcpy(&returned[0], stack_.base + regs.sp, 2);
        if (!range.nearSlots) std::memcpy(&returned[1], stack_.base + regs.sp + 2, 2);
    } else {
        // Not in the stack's view: the checked read, which faults as any
        // access would and says why.
        if (!range.nearSlots) regs.cs = reg(UC_X86_REG_CS);
        try {
            returned[0] = readWord(*segments_, top);
            if (!range.nearSlots) returned[1] = readWord(*segments_, top + 2);
        } catch (const ProtectionFault& fault) {
            raiseTrap(trap::kStackFault, regs.cs, 0,
                      "calling " + entryName(range.name, *range.module, ordinal) + ": " + fault.describe());
            return;
        }
    }
    const std::uint16_t returnIp = returned[0], returnCs = returned[1];
    regs.cs = returnCs;
    regs.ip = returnIp;
    // The routine's frame grows down from SS:SP, below the return address,
    // which stays as the guest pushed it; its arguments lie above.
    const FarPtr args = top + (range.nearSlots ? 2 : 4);

    resume_.reset();
    CallOutcome outcome;
    // An end of the process (NlExitProcess) unwinds to the thread's
    // boundary here, never into the engine's frames.
    std::optional<zephos::ProcessEnd> ended;
    const BoundRoutine& routine = boundAt(range, offset, ordinal);
    {
        inSlotCall_ = true;
        ScopeExit called([this] { inSlotCall_ = false; });
        ended = thread_->atBoundary([&] { outcome = routine.call(*thread_, regs, args); });
    }
    if (ended) {
        endProcess(ended->resultCode);
        return;
    }
    if (exitCode_) return;  // the call ended the process
    if (segments_->descriptorChanges() != seenDescriptorChanges_ ||
        segments_->codeAllocations() != seenCodeAllocations_) [[unlikely]]
        followSegmentChanges();
    if (const Selector changed = segments_->takeTampered()) [[unlikely]] {
        char text[96];
        std::snprintf(text, sizeof text, "the descriptor of segment %04X was changed behind the system", changed);
        raiseTrap(trap::kGeneralProtection, returnCs, returnIp,
                  "in " + entryName(range.name, *range.module, ordinal) + ": " + text);
        return;
    }
    if (!outcome.returned()) {
        std::uint16_t number = trap::kGeneralProtection;
        if (outcome.status == CallOutcome::Status::DivideError) number = trap::kDivideError;
        if (outcome.fault && outcome.fault->kind() == ProtectionFault::Kind::StackOverflow) number = trap::kStackFault;
        raiseTrap(number, returnCs, returnIp,
                  "in " + entryName(range.name, *range.module, ordinal) + ": " + outcome.faultText());
        return;
    }
    if (resume_) {
        if (!applyResume())
            raiseTrap(trap::kGeneralProtection, returnCs, returnIp,
                      "in " + entryName(range.name, *range.module, ordinal) +
                          ": the context names a selector the processor refuses");
        return;
    }
    // Only the registers the result occupies: a word in AX, a long or a far
    // pointer in DX:AX (in one write), none for no result. The convention
    // leaves AX and DX to the routine, and each register the engine writes
    // costs more than the routine's dispatch.
    switch (routine.resultWidth()) {
        case ResultWidth::None: break;
        case ResultWidth::Word: setReg(UC_X86_REG_AX, outcome.regs.ax); break;
        case ResultWidth::Long: {
            static constexpr int kResult[] = {UC_X86_REG_AX, UC_X86_REG_DX};
            std::uint64_t ax = outcome.regs.ax, dx = outcome.regs.dx;
            void* const values[] = {&ax, &dx};
            uc_reg_write_batch(engine_, const_cast<int*>(kResult), values, 2);
            break;
        }
    }
}

CallerRegisters Machine::completeRegisters(const CallerRegisters& registers) {
    if (!registers.partial) return registers;
    // Between the call and its end the processor stands still with the
    // caller's registers; before or after, they are someone else's.
    if (!inSlotCall_) throw std::logic_error("a caller's registers completed outside its call");
    static constexpr int kIds[] = {UC_X86_REG_ES, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI,
                                   UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,
                                   UC_X86_REG_FLAGS, UC_X86_REG_DS};
    constexpr int kCount = sizeof kIds / sizeof kIds[0];
    std::uint64_t values[kCount] = {};
    void* out[kCount] = {&values[0], &values[1], &values[2], &values[3], &values[4],
                         &values[5], &values[6], &values[7], &values[8], &values[9]};
    uc_reg_read_batch(engine_, const_cast<int*>(kIds), out, kCount);
    auto v = [&](int i) { return static_cast<std::uint16_t>(values[i]); };
    CallerRegisters full = registers;
    full.es = v(0);
    full.bp = v(1);
    full.si = v(2);
    full.di = v(3);
    full.ax = v(4);
    full.bx = v(5);
    full.cx = v(6);
    full.dx = v(7);
    full.flags = v(8);
    full.ds = v(9);
    full.partial = false;
    return full;
}

Selector Machine::callerDataSegment(const CallerRegisters& registers) {
    if (!registers.partial) return registers.ds;
    if (!inSlotCall_) throw std::logic_error("a caller's data segment read outside its call");
    return reg(UC_X86_REG_DS);
}

// A partial set is completed now, while the caller's registers stand.
void Machine::resumeAt(const CallerRegisters& registers) { resume_ = completeRegisters(registers); }

// Needs resume_ to hold a context, and uses it up. On false some segment registers may already be
// changed; slotCall then raises a trap, so the guest does not run on with them.
bool Machine::applyResume() {
    const CallerRegisters r = *resume_;
    resume_.reset();
    // Segment registers first: a refused selector stops here, before the
    // jump. CS before IP, so that the new IP is an offset in the new CS.
    for (auto [id, value] : {std::pair{UC_X86_REG_SS, r.ss}, std::pair{UC_X86_REG_DS, r.ds},
                             std::pair{UC_X86_REG_ES, r.es}, std::pair{UC_X86_REG_CS, r.cs}}) {
        std::uint64_t v = value;
        if (uc_reg_write(engine_, id, &v) != UC_ERR_OK) return false;
    }
    setReg(UC_X86_REG_SP, r.sp);
    setReg(UC_X86_REG_BP, r.bp);
    setReg(UC_X86_REG_SI, r.si);
    setReg(UC_X86_REG_DI, r.di);
    setReg(UC_X86_REG_AX, r.ax);
    setReg(UC_X86_REG_DX, r.dx);
    std::uint64_t ip = r.ip;
    return uc_reg_write(engine_, UC_X86_REG_EIP, &ip) == UC_ERR_OK;
}

// The first trap is kept and later ones are dropped. uc_emu_stop only asks the engine to stop and
// comes back here, so a caller must leave its hook afterwards.
void Machine::raiseTrap(std::uint16_t number, std::uint16_t cs, std::uint16_t ip, std::string description) {
    if (!trap_) trap_ = Trap{number, cs, ip, std::move(description)};
    uc_emu_stop(engine_);
}

void Machine::endProcess(std::uint16_t resultCode) {
    if (!exitCode_) exitCode_ = resultCode;
    uc_emu_stop(engine_);
}

void Machine::onInterrupt(uc_struct*, std::uint32_t number, void* user) {
    auto& m = *static_cast<Machine*>(user);
    if (number == kPageFault) {
        Trap t = m.pageFaultTrap();
        m.raiseTrap(t.number, t.cs, t.ip, std::move(t.description));
        return;
    }
    const std::uint16_t cs = m.reg(UC_X86_REG_CS);
    m.raiseTrap(static_cast<std::uint16_t>(number), cs, m.currentIp(), "in the program's own code");
}

bool Machine::onBadAccess(uc_struct*, int type, std::uint64_t address, int, std::int64_t, void* user) {
    auto& m = *static_cast<Machine*>(user);
    m.badAccess_ = address;
    // The store that crossed into this page wrote its first bytes already.
    CrossingStore& c = m.crossing_;
    if (type == UC_MEM_WRITE_UNMAPPED && c.active && address == c.pageEnd)
        std::memcpy(m.memory_->host(c.address), c.bytes, c.pageEnd - c.address);
    c.active = false;
    return false;
}

void Machine::onStore(uc_struct*, int, std::uint64_t address, int size, std::int64_t, void* user) {
    CrossingStore& c = static_cast<Machine*>(user)->crossing_;
    const std::uint64_t pageEnd = (address | (GuestMemory::kPage - 1)) + 1;
    c.active = address + static_cast<std::uint64_t>(size) > pageEnd && pageEnd - address <= sizeof c.bytes;
    if (!c.active) return;
    c.address = static_cast<std::uint32_t>(address);
    c.pageEnd = static_cast<std::uint32_t>(pageEnd);
    std::memcpy(c.bytes, static_cast<Machine*>(user)->memory_->host(c.address), pageEnd - address);
}

ProgramEnd Machine::run(zephos::Thread& thread, const StartRegisters& start) {
    // A run that ended at privilege 3 (a program's exit, a trap) would
    // leave the processor refusing the ring-0 selectors loaded below: a
    // second run would start wherever the first stopped.
    check(uc_context_restore(engine_, reset_), "restoring the processor's state");
    thread_ = &thread;
    exitCode_.reset();
    trap_.reset();
    badAccess_.reset();
    crossing_.active = false;
    followSegmentChanges();
    updateExits();

    // The frame of a far return to ring 3 (IP, CS, SP, SS), on the ring-0 stack.
    const std::uint16_t frame[4] = {start.ip, start.cs, start.sp, start.ss};
    std::memcpy(memory_->host(layout::kStackLinear + layout::kStackTop - sizeof frame), frame, sizeof frame);
    setReg(UC_X86_REG_SS, layout::kRing0Stack);
    std::uint64_t esp = layout::kStackTop - sizeof frame;
    uc_reg_write(engine_, UC_X86_REG_ESP, &esp);
    setReg(UC_X86_REG_CS, layout::kRing0Code);
    std::uint64_t flags = 0x0002;
    uc_reg_write(engine_, UC_X86_REG_EFLAGS, &flags);
    for (auto [id, value] : {std::pair{UC_X86_REG_DS, start.ds}, std::pair{UC_X86_REG_ES, start.es}}) {
        std::uint64_t v = value;
        if (uc_reg_write(engine_, id, &v) != UC_ERR_OK)
            return ProgramEnd{
                0, Trap{trap::kGeneralProtection, start.cs, start.ip, "the start's data segment is refused"}};
    }
    for (auto [id, value] : {std::pair{UC_X86_REG_AX, start.ax}, std::pair{UC_X86_REG_BX, start.bx},
                             std::pair{UC_X86_REG_CX, start.cx}, std::pair{UC_X86_REG_DX, start.dx},
                             std::pair{UC_X86_REG_SI, start.si}, std::pair{UC_X86_REG_DI, start.di},
                             std::pair{UC_X86_REG_BP, start.bp}})
        setReg(id, value);

    // With the machine's exits on, the end address is one of them.
    const uc_err err = uc_emu_start(engine_, layout::kEnterOffset, 0, 0, budget_);
    thread_ = nullptr;
    if (exitCode_) return ProgramEnd{*exitCode_, std::nullopt};
    if (trap_) return ProgramEnd{0, trap_};
    if (err == UC_ERR_OK) {
        const std::uint16_t cs = reg(UC_X86_REG_CS), ip = currentIp();
        if (auto refused = refusedAt(cs, ip)) return ProgramEnd{0, refused};
        // Ring 3 at the machine's stop address, which no segment of its
        // holds: a jump past the end, not a spent budget. (EIP reads as an
        // offset after an exit, as the linear address after a count.)
        std::uint64_t eip = 0;
        uc_reg_read(engine_, UC_X86_REG_EIP, &eip);
        const std::uint64_t stop = layout::kCodeLinear + layout::kStopOffset;
        if (cs != layout::kRing0Code && (eip == stop || segmentBase(UC_X86_REG_CS) + eip == stop))
            return ProgramEnd{0, Trap{trap::kGeneralProtection, cs, ip, "IP past the end of the code segment"}};
        if (budget_ != 0) return ProgramEnd{0, std::nullopt, budget_};
    }
    return ProgramEnd{0, faultTrap(err)};
}

}  // namespace qrx::emu
