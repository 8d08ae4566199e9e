// The emulated x86 processor (Unicorn) in 16-bit protected mode, with its
// guest memory, its descriptor tables and the bridge from 16-bit code into
// modules: a call into a module's slot runs `ModuleInstance::call` with
// the processor's registers and returns AX or DX:AX to the caller.
//
// What the program at privilege 3 can reach is what the processor allows:
// every access is checked against its segment's limit and rights to the
// byte, and what the engine itself would get wrong or abort on ends the
// program with the trap the processor raises, never the host.
//
// What the machine guarantees, and by which wall:
// - The system area (descriptor tables, task segment, ring-0 code and
//   stack, page directory and tables) is out of ring 3's reach whatever
//   offset an instruction forms: the engine maps the segments' windows as
//   one region that allows everything, and the page tables alone decide;
//   only the pages of segments in use are user pages, every other page is
//   supervisor-only or absent, so an access there is a page fault, a trap
//   of the program. This wall rests on no prediction of which
//   instructions carry a 32-bit offset.
// - No store at ring 3 lands in a code or read-only segment: their pages
//   are read-only in the page tables. Paging cannot refuse a read, so a
//   read through CS of an execute-only segment is refused only by the
//   scan's checked sites.
// - A segment's limit holds to the byte: its last page ends where it ends
//   (16-bit offsets), and the code scan hooks every instruction with a
//   32-bit offset for the exact check. The page wall does not replace that
//   check between two segments of the program (both are user pages).
// - A freed or shrunk segment's pages leave the tables and the
//   processor's translation cache, so a segment register still holding it
//   faults.
// - The host trusts no byte the guest can write: the segment table decides
//   (views, scanning, freeing, resizing, naming traps) from its own record
//   of the descriptors it wrote; an entry found changed in guest memory is
//   a trap of the program, and no host access leaves the guest buffer.
// - What a program makes the host keep is bounded: a segment costs the
//   engine nothing and the table's size is the limit; the scan keeps runs
//   of refused instructions, not a record per byte.
// - Every run starts from the processor's state after setup, whatever
//   state the last run ended in.
//
// The engine checks what the processor checks when a segment register is
// loaded (selector, type, privilege, present: 13, 12 for SS, 11), but not
// the accesses made through it, and it aborts the host on a few encodings.
// How each rule of the processor is kept (machine_protection.cpp, the code
// scan, tests/emu/protection_test.cpp with programs/protect.asm):
// - A 16-bit offset past the limit (13, or 12 through SS): the segment ends
//   at the end of its present pages and the rest of its window is absent
//   from the page tables. The fault is traced back to its instruction and
//   operand, since the engine reports the start of the translated block.
// - A 32-bit offset, which the engine lets reach any linear address: every
//   code segment is scanned when made or changed, every byte taken as a
//   possible instruction start, and each instruction with a 32-bit memory
//   operand gets a hook that checks it against the limits before it runs.
// - A null selector (13): its base is 0 and window 0 is never present.
// - No code or read-only segment written (13): a store to its read-only
//   pages is a page fault on a present page. Execute-only code is not read:
//   a read through a CS override in an execute-only segment is a checked
//   instruction, the only wall for it, as paging cannot refuse a read.
// - A gate inward, a task switch: the loaded 16-bit task segment names null
//   inner stacks, so an inward gate raises 10 where the engine would abort.
// - Far transfers through a register, LOCK where it is not allowed and
//   instructions over 15 bytes, which the engine aborts on or runs anyway:
//   each is an exit of the engine (uc_ctl_set_exits), so the engine stops
//   before translating it. Ports at IOPL 0, SYSENTER, SYSCALL, INT n (no
//   gate is open to ring 3) and ICEBP, which it translates safely: each is
//   stopped by a hook before it runs. Either way the machine raises the
//   processor's trap (13, 6 or 1).
// - A near jump, call or return with a 32-bit IP past CS's limit (13): a
//   checked site, its target checked before it runs.
// - A fault in the last instructions of a segment is theirs: an exit where
//   every code segment shorter than 64 KB ends stops the block there.
// - A store across the limit writes nothing: a store hook keeps the bytes a
//   store crossing a page's end is about to overwrite and puts them back
//   when that store meets an unmapped address.
// tests/emu/decoder_engine_test.cpp runs random encodings on a bare engine
// and requires every 32-bit-offset access it makes to be one the scan
// predicted, at the offset the machine checks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/guest_memory.h"
#include "emu/guest_segments.h"
#include "emu/instruction.h"
#include "emu/trap.h"
#include "emu/zephos_module.h"
#include "frame/bound_routine.h"
#include "frame/call_context.h"
#include "frame/module.h"
#include "frame/processor_context.h"

struct uc_struct;
struct uc_context;

namespace qrx::zephos {
class Thread;
}

namespace qrx::emu {

// The registers a program starts with.
struct StartRegisters {
    Selector cs = 0, ss = 0, ds = 0, es = 0;
    std::uint16_t ip = 0, sp = 0;
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
};

class Machine final : public ProcessorContext {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The process's segments, to hand to the kernel (ProcessSpec::segments).
    std::shared_ptr<GuestSegments> segments() const { return segments_; }
    GuestMemory& memory() { return segments_->memory(); }

    // Makes every byte of a module's code segment a far slot: a far return
    // (0xCB), with a hook before it. A far call to code:ordinal runs the
    // module's routine for that ordinal, whose arguments lie above the far
    // return address. Binding the same segment again changes nothing.
    void bindModule(Selector code, ModuleInstance& module, std::string name);
    // Near slots in a caller's code segment: `count` near returns (0xC3)
    // from `offset`, slot k running `ordinals[k]` of the module; arguments
    // lie above the near return address. The bytes must belong to the
    // segment and hold nothing else.
    void bindNearSlots(Selector code, std::uint16_t offset, ModuleInstance& module, std::string name,
                       std::vector<std::uint16_t> ordinals);
    // Code written into a segment behind the processor's back (loading):
    // the processor forgets what it translated there and the machine
    // scans the bytes again.
    void codeChanged(Selector code);

    // Ends a run after `count` instructions (0: no limit); a program that
    // spends its budget ends with ProgramEnd::budgetSpent. Counting costs:
    // the engine then reports every instruction.
    void setInstructionBudget(std::uint64_t count) { budget_ = count; }

    // Runs the process's program on `thread` from `start` until it exits
    // (endProcess) or traps.
    ProgramEnd run(zephos::Thread& thread, const StartRegisters& start);
    // Ends the running program with a result code, when the current
    // instruction is done (the kernel's exit service).
    void endProcess(std::uint16_t resultCode);

    // ProcessorContext. The rest of a slot call's partial registers is
    // read from the processor, which holds the caller's until the call
    // ends; asked for outside a call, it is an error.
    CallerRegisters completeRegisters(const CallerRegisters& registers) override;
    Selector callerDataSegment(const CallerRegisters& registers) override;
    void resumeAt(const CallerRegisters& registers) override;

    // The exact limit check of instructions with a 32-bit offset (on by
    // default). Off, only the page wall stands between such an instruction
    // and what is not its segment's: for tests that show the wall alone.
    void setWideOffsetChecks(bool on) { wideOffsetChecks_ = on; }

    // Library calls made through slots since the machine was made.
    std::uint64_t slotCalls() const { return slotCalls_; }

private:
    // What a call through a slot needs, resolved when the slots are bound;
    // the module's and entry's names serve only a trap's text, built when
    // one is raised.
    struct SlotRange {
        Machine* machine;
        std::uint32_t linear;
        std::uint32_t size;
        ModuleInstance* module;
        std::string name;
        std::vector<std::uint16_t> ordinals;  // empty: the ordinal is the offset
        bool nearSlots;
        void* hook;
        // Each slot's routine, bound by its first call (a range may span a
        // whole code segment, most of whose slots are never called); grown
        // to the highest slot called. Each lies on its own, so that a call
        // nested in another one may bind a slot without moving the routine
        // the outer call runs.
        std::vector<std::unique_ptr<const BoundRoutine>> bound;
    };
    // The stack segment of the last slot call, as the table's record gave
    // it: its return address is read from here while the record and the
    // guest's entry still hold the descriptor it was made from.
    struct StackView {
        Selector selector = 0;
        std::uint64_t entry = 0;
        const std::uint8_t* base = nullptr;
        std::uint32_t size = 0;
    };
    // Consecutive refused instruction starts that raise the same trap for
    // the same reason, as offsets in their segment; the trap's text is
    // built when it is raised. A reason of null: the segment's end.
    struct RefusedRun {
        std::uint32_t first, last;
        std::uint16_t trap;
        bool translatable;
        const char* reason;
    };
    // What the scan of one code segment left: a few words per run of
    // refused bytes, never a record per byte.
    struct ScannedCode {
        std::uint32_t base = 0, limit = 0;
        std::vector<std::size_t> hooks;
        std::vector<RefusedRun> refused;  // by offset
        std::size_t exits = 0;            // instruction starts among them the engine must stop before
    };
    static void onSlot(uc_struct* engine, std::uint64_t address, std::uint32_t size, void* user);
    static void onCheckedSite(uc_struct* engine, std::uint64_t address, std::uint32_t size, void* user);
    static void onRefusedSite(uc_struct* engine, std::uint64_t address, std::uint32_t size, void* user);
    static void onInterrupt(uc_struct* engine, std::uint32_t number, void* user);
    static bool onBadAccess(uc_struct* engine, int type, std::uint64_t address, int size, std::int64_t value,
                            void* user);
    static void onStore(uc_struct* engine, int type, std::uint64_t address, int size, std::int64_t value, void* user);
    void slotCall(SlotRange& range, std::uint32_t offset);
    // The routine bound to a slot, bound now if this is its first call.
    static const BoundRoutine& boundAt(SlotRange& range, std::uint32_t offset, std::uint16_t ordinal);
    static const BoundRoutine& bindSlot(SlotRange& range, std::uint32_t offset, std::uint16_t ordinal);
    // Makes the stack view from the record of `ss`; false, and no view,
    // when the segment cannot be read.
    bool refreshStackView(Selector ss);
    void raiseTrap(std::uint16_t number, std::uint16_t cs, std::uint16_t ip, std::string description);
    std::uint16_t reg(int id);
    std::uint16_t currentIp();
    void setReg(int id, std::uint16_t value);
    bool applyResume();

    // Protection (machine_protection.cpp).
    void setUpSystemArea();
    void scanCodeSegment(std::uint16_t index);
    void forgetCodeSegment(std::uint16_t index);
    void followSegmentChanges();
    void updateExits();
    void checkSite(std::uint64_t linear);
    // The trap of a refused instruction at CS:IP, none when it is not one.
    std::optional<Trap> refusedAt(std::uint16_t cs, std::uint16_t ip);
    // Where a near transfer with a 32-bit IP goes, if it goes.
    std::optional<std::uint32_t> nearTarget(const Instruction& insn, std::uint16_t ip, const GeneralRegisters& regs);
    Trap faultTrap(int engineError);
    Trap accessTrap(std::uint64_t bad, Trap t, int steps);
    Trap pageFaultTrap();
    std::uint32_t segmentBase(int registerId);
    GeneralRegisters generalRegisters();
    std::optional<Trap> checkAccess(const MemoryAccess& access, std::uint16_t cs, std::uint16_t ip);
    Trap limitTrap(const MemoryAccess& access, std::uint16_t cs, std::uint16_t ip);

    std::shared_ptr<GuestSegments> segments_;  // also the engine and its memory
    uc_struct* engine_;
    GuestMemory* memory_;
    // The processor as the system area left it (privilege 0, paging on):
    // every run starts from it, whatever state the last run stopped in.
    uc_context* reset_ = nullptr;
    std::vector<std::size_t> hooks_;
    std::vector<std::unique_ptr<SlotRange>> slots_;
    zephos::Thread* thread_ = nullptr;
    std::optional<std::uint16_t> exitCode_;
    std::optional<Trap> trap_;
    std::optional<CallerRegisters> resume_;
    std::optional<std::uint64_t> badAccess_;
    // The bytes below a page's end that the last store crossing it is about
    // to overwrite: the engine writes them before it meets an unmapped next
    // page, and the processor writes nothing then.
    struct CrossingStore {
        bool active = false;
        std::uint32_t address = 0, pageEnd = 0;
        std::uint8_t bytes[64] = {};
    } crossing_;
    std::uint64_t slotCalls_ = 0;
    StackView stack_;
    bool inSlotCall_ = false;
    std::uint64_t budget_ = 0;
    std::map<std::uint16_t, ScannedCode> code_;  // by LDT index
    std::uint64_t seenDescriptorChanges_ = 0, seenCodeAllocations_ = 0;
    bool exitsChanged_ = true;
    bool wideOffsetChecks_ = true;
};

}  // namespace qrx::emu
