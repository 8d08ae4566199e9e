// Typed arguments of a library call as a person writes them on the command
// line, and the blocks of simulated memory made for the pointer arguments:
//   w:N  a word            l:N  a long          (decimal, 0x hex or negative)
//   s:TEXT  a far pointer to a zero-terminated copy of TEXT
//           (escapes \xHH \t \n \0 \\)
//   b:HEX   a far pointer to those bytes
//   z:SIZE  a far pointer to SIZE zero bytes
//   huge:SIZE@OFFSET  a far pointer at OFFSET into a zeroed huge block
//   p:SEL:OFF  a raw far pointer          null  the null pointer
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/far_ptr.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::tool {

struct TypedArg {
    enum class Kind : std::uint8_t { Word, Long, Text, Bytes, Zeros, Huge, Raw, Null };
    Kind kind = Kind::Word;
    std::int64_t number = 0;  // Word, Long
    std::string bytes;        // Text (without the terminator), Bytes
    std::uint32_t size = 0;   // Zeros, Huge
    std::uint32_t offset = 0; // Huge: where the pointer points
    FarPtr raw;               // Raw
    std::string spelling;     // as written

    bool isPointer() const { return kind != Kind::Word && kind != Kind::Long; }
    // The layout letter this argument fills: 'w', 'l' or 'p'.
    char layoutKind() const;
};

// Parses one argument; none, with a reason, when it is malformed.
std::optional<TypedArg> parseTypedArg(std::string_view spelling, std::string& error);

// The memory made for one pointer argument.
struct ArgumentBlock {
    std::size_t argument = 0;     // index of the argument, from 0
    FarPtr start;                 // first byte of the block
    FarPtr pointer;               // what was passed
    std::uint32_t size = 0;       // bytes in the block
    std::uint16_t segments = 0;   // selectors in the run (1 unless huge)
};

// The arguments of one call, made in a process, given back on destruction.
class PreparedCall {
public:
    PreparedCall(zephos::Process& process) : process_(process) {}
    ~PreparedCall();
    PreparedCall(const PreparedCall&) = delete;
    PreparedCall& operator=(const PreparedCall&) = delete;

    // Makes the blocks; false, with a reason, when memory runs out.
    bool prepare(const std::vector<TypedArg>& args, std::string& error);

    const std::vector<zephos::Thread::Arg>& values() const { return values_; }
    const std::vector<ArgumentBlock>& blocks() const { return blocks_; }
    // The block and the linear offset within it that `p` points at.
    std::optional<std::pair<const ArgumentBlock*, std::uint32_t>> locate(FarPtr p) const;

private:
    zephos::Process& process_;
    std::vector<zephos::Thread::Arg> values_;
    std::vector<ArgumentBlock> blocks_;
};

// The far pointer `linear` bytes into a huge block that starts at `start`.
FarPtr hugeAddress(FarPtr start, std::uint32_t linear);

}  // namespace qrx::tool
