// One call into the library: who is calling (the thread's kernel view and
// its process's memory), which per-process instance serves it, the caller's
// registers, and the caller's stack, below whose stack pointer the routine
// builds its frame.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/far_ptr.h"
#include "frame/host.h"
#include "frame/memory.h"

namespace qrx {

class InstanceCore;
class ProcessorContext;

// The caller's registers at the call, as the routine may need them: the
// segment registers for near pointers (an offset in the caller's DS), and
// the rest for the processor-level routines. A native caller passes its
// thread's stack and default data segment; an emulator its own registers.
struct CallerRegisters {
    std::uint16_t cs = 0, ip = 0;  // the return address
    std::uint16_t ds = 0, es = 0, ss = 0, sp = 0;
    std::uint16_t bp = 0, si = 0, di = 0;
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t flags = 0;
    // The processor the caller runs on, for the processor-level routines;
    // null for a native caller (frame/processor_context.h).
    ProcessorContext* processor = nullptr;
    // Set by a processor that read only what every call needs (CS, IP, SS,
    // SP): DS, ES and the general registers and flags are then left to
    // fullRegisters (frame/processor_context.h), which the few routines that
    // work on all of them call, and DS to CallContext::nearPointer.
    bool partial = false;
    // The argument area at SS:SP as a native caller wrote it through
    // checked access (it packs the area on its own thread's stack), so that
    // the routine's glue reads it without checking it a second time; none
    // for an area the caller did not write so (an emulated caller's stack).
    // A copy of the registers carries none: it serves another call, whose
    // area nobody has checked.
    class CheckedArea {
    public:
        CheckedArea() = default;
        CheckedArea(const CheckedArea&) noexcept {}
        CheckedArea& operator=(const CheckedArea&) noexcept {
            bytes_ = nullptr;
            size_ = 0;
            return *this;
        }
        void set(const std::uint8_t* bytes, std::uint32_t size) {
            bytes_ = bytes;
            size_ = size;
        }
        // The area's first `size` bytes; null when fewer were checked.
        const std::uint8_t* first(std::uint32_t size) const { return size <= size_ ? bytes_ : nullptr; }

    private:
        const std::uint8_t* bytes_ = nullptr;
        std::uint32_t size_ = 0;
    };
    CheckedArea checkedArguments;
};

class CallContext {
public:
    // `args` is the address of the caller's argument area. The routine's own
    // frame grows down from the caller's SS:SP, which lies below it by the
    // return address an emulated caller pushed (a native caller's SP is its
    // argument area); registers with no stack (a null SS) leave the frame
    // to grow from the arguments.
    // The registers are the caller's, not a copy: they outlive the call.
    CallContext(Host& host, InstanceCore& self, const CallerRegisters& registers, FarPtr args)
        : host(host), memory(host.memory()), self(self), registers(registers),
          stackSelector_(registers.ss != 0 ? registers.ss : args.selector()),
          stackPointer_(registers.ss != 0 ? registers.sp : args.offset()), arguments_(args) {}

    // A native caller with no registers beyond its stack: DS is null, so a
    // near pointer faults.
    CallContext(Host& host, InstanceCore& self, FarPtr args)
        : host(host), memory(host.memory()), self(self),
          own_(CallerRegisters{.ss = args.selector(), .sp = args.offset()}), registers(*own_),
          stackSelector_(args.selector()), stackPointer_(args.offset()), arguments_(args) {}

    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    Host& host;
    const Memory& memory;
    InstanceCore& self;

private:
    // The registers of a native caller that passes none; a call with
    // registers does not build (zero) a set of its own.
    std::optional<CallerRegisters> own_;

public:
    const CallerRegisters& registers;

    // A near pointer: an offset in the caller's default data segment.
    FarPtr nearPointer(std::uint16_t offset) const { return FarPtr::make(dataSegment(), offset); }
    // The caller's DS, asked of its processor when the registers are
    // partial (few routines take near pointers, so a call does not read it).
    Selector dataSegment() const;
    // The caller's argument area, where a routine with a variable argument
    // list finds the values after its fixed arguments.
    FarPtr arguments() const { return arguments_; }

    // The first `size` bytes of the argument area at `args` when the
    // caller has checked them already (CallerRegisters::checkedArguments);
    // null otherwise, and the glue checks the area itself.
    const std::uint8_t* checkedArguments(FarPtr args, std::uint32_t size) const {
        return args == FarPtr::make(registers.ss, registers.sp) ? registers.checkedArguments.first(size) : nullptr;
    }

private:
    friend class LocalFrame;
    Selector stackSelector_;
    std::uint16_t stackPointer_;
    FarPtr arguments_;
};

// Bytes of the routine's own frame on the caller's stack, for the locals
// that the routine hands to the kernel by address. Frames nest and are
// released in reverse order, as a routine's prologue and epilogue would.
class LocalFrame {
public:
    LocalFrame(CallContext& call, std::uint16_t size) : call_(call), saved_(call.stackPointer_) {
        // Keep the stack word-aligned, as pushes and frame set-ups do.
        const std::uint32_t rounded = (std::uint32_t{size} + 1u) & ~1u;
        if (rounded > saved_) [[unlikely]]
            overflow(rounded);
        call_.stackPointer_ = static_cast<std::uint16_t>(saved_ - rounded);
        base_ = FarPtr::make(call.stackSelector_, call_.stackPointer_);
    }
    ~LocalFrame() { call_.stackPointer_ = saved_; }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

    FarPtr at(std::uint16_t offset = 0) const { return base_ + offset; }

private:
    [[noreturn]] void overflow(std::uint32_t size) const;

    CallContext& call_;
    std::uint16_t saved_;
    FarPtr base_;
};

}  // namespace qrx
