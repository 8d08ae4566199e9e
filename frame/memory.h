// The segmented memory as the processor sees it: descriptors with a base,
// a limit and access rights, and the protection fault raised by any access
// they do not allow.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/far_ptr.h"

namespace qrx {

inline constexpr std::uint32_t kMaxSegmentSize = 0x10000;

// What the descriptor of one selector allows. A segment is either data
// (readable, optionally writable) or code (executable, optionally readable).
struct SegmentView {
    std::uint8_t* base = nullptr;
    std::uint32_t size = 0;  // limit + 1, 1 to 65536
    bool present = false;
    bool code = false;
    bool readable = false;
    bool writable = false;

    std::uint32_t limit() const { return size - 1; }
};

// The two kinds of access a descriptor may allow, as indexes of a
// SegmentRecord's bounds.
enum class Access : std::uint8_t { Read = 0, Write = 1 };

// A descriptor kept in host memory: the view, made once, and the size (the
// limit + 1), which may change in place. For each kind of access the record
// keeps the bound that an access's end must lie below: the size + 1 when the
// descriptor allows that access, 0 when it does not. One comparison then
// tests the right and the limit together.
struct SegmentRecord {
    SegmentView view;
    std::atomic<std::uint32_t> size{0};
    std::array<std::atomic<std::uint32_t>, 2> bounds{};  // by Access

    // Sets the size and, from the view's rights, the bounds; released, so
    // that bytes made ready before are seen by whoever passes the new bound.
    void setSize(std::uint32_t newSize) noexcept {
        size.store(newSize, std::memory_order_release);
        bounds[0].store(view.readable ? newSize + 1 : 0, std::memory_order_release);
        bounds[1].store(view.writable ? newSize + 1 : 0, std::memory_order_release);
    }
    std::uint32_t bound(Access access) const noexcept {
        return bounds[static_cast<std::size_t>(access)].load(std::memory_order_acquire);
    }
};

// What a slot holds while no segment is there: a record that is not present
// and allows no access, so that checked access needs no test for an empty
// slot.
inline constinit const SegmentRecord kNoSegmentRecord{};

// Descriptors by table index, published with release stores, that checked
// access reads in place without a call. Every slot holds a record, the
// absent one when the index is not in use.
inline constexpr std::size_t kSegmentRecordCapacity = 8192;
using SegmentRecords = std::array<std::atomic<const SegmentRecord*>, kSegmentRecordCapacity>;

// The processor's view of one process's descriptor table. An emulator
// implements it over its own tables and guest memory (describe); the
// stand-in kernel keeps SegmentRecords, which every checked access reads
// inline. It answers and never faults.
class Memory {
public:
    virtual ~Memory() = default;
    // The descriptor for a selector; present is false for a null selector,
    // one outside the table or one not in use.
    SegmentView segment(Selector selector) const noexcept {
        if (records_ == nullptr) return describe(selector);
        // Only local-table selectors name our segments.
        if (!isTableSelector(selector)) return {};
        const SegmentRecord* record = (*records_)[indexOfSelector(selector)].load(std::memory_order_acquire);
        SegmentView view = record->view;
        view.size = record->size.load(std::memory_order_acquire);
        return view;
    }

    // The records checked access tests in place; null for a memory that
    // keeps none.
    const SegmentRecords* records() const noexcept { return records_; }

protected:
    Memory() = default;
    explicit Memory(const SegmentRecords* records) : records_(records) {}
    // The look-up of a memory that keeps no SegmentRecords.
    virtual SegmentView describe(Selector) const noexcept { return {}; }

private:
    const SegmentRecords* records_ = nullptr;
};

// The general-protection (or stack) fault. It is raised by the checked
// accessors and caught only at a caller's boundary: the ordinal dispatcher
// or the kernel's process runner. The library never catches it.
class ProtectionFault {
public:
    enum class Kind : std::uint8_t {
        NotPresent,   // null selector, outside the table or not in use
        PastLimit,    // some byte of the access lies past the limit
        ReadOnly,     // write to a segment that is not writable
        NotReadable,  // read of execute-only code
        StackOverflow,
        Privilege,    // an I/O instruction without the I/O privilege
    };

    ProtectionFault(Kind kind, FarPtr address, std::uint32_t length)
        : kind_(kind), address_(address), length_(length) {}

    Kind kind() const { return kind_; }
    FarPtr address() const { return address_; }
    std::uint32_t length() const { return length_; }
    std::string describe() const;

private:
    Kind kind_;
    FarPtr address_;
    std::uint32_t length_;
};

}  // namespace qrx
