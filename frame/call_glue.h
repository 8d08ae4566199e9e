// Turns a routine's C++ signature into its calling convention: far cdecl,
// arguments read from the caller's argument area first-lowest, words of
// 2 bytes, longs and far pointers of 4 (low word first); word results in
// AX, long and pointer results in DX:AX.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <utility>

#include "frame/call_context.h"
#include "frame/far_access.h"

namespace qrx {

struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t dx = 0;
    constexpr std::uint32_t dxax() const { return (std::uint32_t{dx} << 16) | ax; }
};

enum class ResultWidth : std::uint8_t { None, Word, Long };

template <class T>
struct ArgTraits;

// Little-endian values of an argument area already checked as a whole.
inline std::uint32_t argumentBytes(const std::uint8_t* at, std::uint16_t size) {
    return size == 4 ? loadLong(at) : loadWord(at);
}

template <>
struct ArgTraits<std::uint16_t> {
    static constexpr char kKind = 'w';
    static constexpr std::uint16_t kSize = 2;
    static std::uint16_t decode(const std::uint8_t* at) { return static_cast<std::uint16_t>(argumentBytes(at, 2)); }
};
template <>
struct ArgTraits<std::int16_t> {
    static constexpr char kKind = 'w';
    static constexpr std::uint16_t kSize = 2;
    static std::int16_t decode(const std::uint8_t* at) { return static_cast<std::int16_t>(argumentBytes(at, 2)); }
};
template <>
struct ArgTraits<std::uint32_t> {
    static constexpr char kKind = 'l';
    static constexpr std::uint16_t kSize = 4;
    static std::uint32_t decode(const std::uint8_t* at) { return argumentBytes(at, 4); }
};
template <>
struct ArgTraits<std::int32_t> {
    static constexpr char kKind = 'l';
    static constexpr std::uint16_t kSize = 4;
    static std::int32_t decode(const std::uint8_t* at) { return static_cast<std::int32_t>(argumentBytes(at, 4)); }
};
template <>
struct ArgTraits<FarPtr> {
    static constexpr char kKind = 'p';
    static constexpr std::uint16_t kSize = 4;
    static FarPtr decode(const std::uint8_t* at) { return FarPtr::fromRaw(argumentBytes(at, 4)); }
};

template <class R>
constexpr ResultWidth resultWidthOf() {
    if constexpr (std::is_void_v<R>) return ResultWidth::None;
    else if constexpr (sizeof(R) == 2) return ResultWidth::Word;
    else return ResultWidth::Long;
}

template <class R>
Registers toRegisters(R value) {
    if constexpr (std::is_same_v<R, FarPtr>) {
        return {value.offset(), value.selector()};
    } else if constexpr (sizeof(R) == 2) {
        return {static_cast<std::uint16_t>(value), 0};
    } else {
        auto raw = static_cast<std::uint32_t>(value);
        return {static_cast<std::uint16_t>(raw), static_cast<std::uint16_t>(raw >> 16)};
    }
}

template <auto Routine>
struct Glue;

template <class R, class... A, R (*Routine)(CallContext&, A...)>
struct Glue<Routine> {
    static constexpr std::size_t kCount = sizeof...(A);
    // The layout as a string of kinds: "w" word, "l" long, "p" far pointer.
    static constexpr std::array<char, kCount + 1> kLayout = {ArgTraits<A>::kKind..., '\0'};
    static constexpr ResultWidth kResult = resultWidthOf<R>();

    static Registers call(CallContext& call, FarPtr args) {
        return invoke(call, args, std::index_sequence_for<A...>{});
    }

private:
    static constexpr std::array<std::uint16_t, kCount + 1> offsets() {
        std::array<std::uint16_t, kCount + 1> at{};
        std::uint16_t sizes[] = {ArgTraits<A>::kSize..., 0};
        for (std::size_t i = 0; i < kCount; ++i) at[i + 1] = at[i] + sizes[i];
        return at;
    }

    template <std::size_t... I>
    static Registers invoke(CallContext& call, FarPtr args, std::index_sequence<I...>) {
        constexpr auto at = offsets();
        // The whole argument area is checked before the routine runs, so a
        // bad one faults before any effect; an area the caller wrote itself
        // through checked access has been checked already. An empty one has
        // no byte to read, so a routine without arguments checks none.
        [[maybe_unused]] const std::uint8_t* area = nullptr;
        if constexpr (kCount != 0) {
            area = call.checkedArguments(args, at[kCount]);
            if (area == nullptr) area = readSpan(call.memory, args, at[kCount]).data();
        }
        std::tuple<A...> values{ArgTraits<A>::decode(area + at[I])...};
        if constexpr (std::is_void_v<R>) {
            Routine(call, std::get<I>(values)...);
            return {};
        } else {
            return toRegisters(Routine(call, std::get<I>(values)...));
        }
    }
};

}  // namespace qrx
