/*
 * Turns the spelled arguments of a call into values a simulated routine can take. parseTypedArg()
 * checks one spelling and yields a TypedArg without touching simulated memory.
 * PreparedCall::prepare() then allocates a block for each text, byte, zero or huge argument and
 * appends one value per argument, in order. locate() maps a far pointer back to the block it falls
 * in, using the same selector stepping as hugeAddress(). The blocks live as long as the
 * PreparedCall, so it must outlast both the call and any look at what the call wrote.
 */
#include "tools/qrxnl/call_args.h"

#include <charconv>
#include <limits>

#include "frame/far_access.h"

namespace qrx::tool {

namespace {

// Reads an optional minus, then decimal or 0x hex, and accepts magnitudes up to 2^32; callers
// narrow the range themselves. "-0x10" gives -16. A bare "0x" is refused: it is too short to count
// as hex, and as decimal it stops at the x.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters such as "12k". The limit also keeps the value well
    // inside int64_t, so negating it cannot overflow.
    if (ec != std::errc{} || end != text.data() + text.size() || value > (std::uint64_t{1} << 32))
        return std::nullopt;
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view text, std::string& error) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash, and finds out at the same time that there
        // is none.
        if (++i == text.size()) {
            error = "a text ends in a lone backslash (write \\\\ for one)";
            return std::nullopt;
        }
        switch (text[i]) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            // One digit only: \012 is a zero byte followed by the characters 1 and 2.
            case '0': out += '\0'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    error = "\\x takes two hex digits";
                    return std::nullopt;
                }
                out += static_cast<char>(hi * 16 + lo);
                // Leaves i on the second digit, and the loop's own step moves past it. For \x41
                // the two digits give 4 * 16 + 1 = 65, the letter A.
                i += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[i] + " (known: \\xHH \\t \\n \\0 \\\\)";
                return std::nullopt;
        }
    }
    return out;
}

// Reads a size that must be at least 1. `what` is the prefix named in the error, so one check
// serves both z: and huge:.
std::optional<std::uint32_t> parseSize(std::string_view text, std::uint32_t max, std::string& error,
                                       std::string_view what) {
    auto n = parseNumber(text);
    if (!n || *n < 1 || *n > max) {
        error = std::string(what) + " is a size from 1 to " + std::to_string(max) + "; got \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*n);
}

}  // namespace

// Everything that is neither a word nor a long fills a pointer slot, null and raw pointers
// included.
char TypedArg::layoutKind() const {
    if (kind == Kind::Word) return 'w';
    if (kind == Kind::Long) return 'l';
    return 'p';
}

std::optional<TypedArg> parseTypedArg(std::string_view spelling, std::string& error) {
    TypedArg arg;
    arg.spelling = std::string(spelling);
    if (spelling == "null") {
        arg.kind = TypedArg::Kind::Null;
        return arg;
    }
    // Only the first colon separates type from body, so a text may hold colons: s:a:b is the text
    // a:b.
    const auto colon = spelling.find(':');
    if (colon == std::string_view::npos) {
        error = "\"" + std::string(spelling) + "\" has no type; write w:N, l:N, s:TEXT, b:HEX, z:SIZE, huge:SIZE@OFFSET, p:SEL:OFF or null";
        return std::nullopt;
    }
    const std::string_view type = spelling.substr(0, colon);
    const std::string_view body = spelling.substr(colon + 1);
    if (type == "w" || type == "l") {
        const bool word = type == "w";
        auto n = parseNumber(body);
        // The range joins the signed and unsigned readings, so that w:-1 and w:65535 are both
        // accepted. The same holds for l: with 32 bits.
        const std::int64_t lo = word ? -32768 : std::numeric_limits<std::int32_t>::min();
        const std::int64_t hi = word ? 0xFFFF : 0xFFFFFFFFll;
        if (!n || *n < lo || *n > hi) {
            error = std::string(word ? "a word" : "a long") + " is a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi) + " (decimal or 0x hex); got \"" + std::string(body) + "\"";
            return std::nullopt;
        }
        arg.kind = word ? TypedArg::Kind::Word : TypedArg::Kind::Long;
        arg.number = *n;
        return arg;
    }
    if (type == "s") {
        auto text = unescape(body, error);
        if (!text) return std::nullopt;
        // The zero byte counts towards the segment, so the longest text is 65535 bytes after its
        // escapes are resolved.
        if (text->size() + 1 > kMaxSegmentSize) {
            error = "a text and its zero byte must fit in one segment of 65536 bytes";
            return std::nullopt;
        }
        arg.kind = TypedArg::Kind::Text;
        arg.bytes = std::move(*text);
        return arg;
    }
    if (type == "b") {
        if (body.empty() || body.size() % 2 != 0 || body.size() / 2 > kMaxSegmentSize) {
            error = "b: takes an even number of hex digits, 1 to 65536 bytes";
            return std::nullopt;
        }
        // Takes two digits per byte, high half first: b:0a10 gives the bytes 10 and 16. The even
        // length checked above keeps i + 1 in range.
        for (std::size_t i = 0; i < body.size(); i += 2) {
            const int hi = hexDigit(body[i]), lo = hexDigit(body[i + 1]);
            if (hi < 0 || lo < 0) {
                error = "b: takes hex digits only; got \"" + std::string(body) + "\"";
                return std::nullopt;
            }
            arg.bytes += static_cast<char>(hi * 16 + lo);
        }
        arg.kind = TypedArg::Kind::Bytes;
        return arg;
    }
    if (type == "z") {
        auto size = parseSize(body, kMaxSegmentSize, error, "z:");
        if (!size) return std::nullopt;
        arg.kind = TypedArg::Kind::Zeros;
        arg.size = *size;
        return arg;
    }
    if (type == "huge") {
        const auto at = body.find('@');
        // A huge block may take up to 255 segments here, so that its
        // selectors stay within one table.
        constexpr std::uint32_t kMaxHuge = 255u * kMaxSegmentSize;
        // Without an '@', find() gives npos and substr takes the whole body as the size; the
        // offset then stays 0.
        auto size = parseSize(body.substr(0, at), kMaxHuge, error, "huge:");
        if (!size) return std::nullopt;
        std::uint32_t offset = 0;
        if (at != std::string_view::npos) {
            auto n = parseNumber(body.substr(at + 1));
            // The offset must lie strictly inside the block: huge:70000@69999 is accepted and
            // huge:70000@70000 is not.
            if (!n || *n < 0 || *n >= *size) {
                error = "huge:SIZE@OFFSET needs an offset inside the block; got \"" + std::string(body) + "\"";
                return std::nullopt;
            }
            offset = static_cast<std::uint32_t>(*n);
        }
        arg.kind = TypedArg::Kind::Huge;
        arg.size = *size;
        arg.offset = offset;
        return arg;
    }
    if (type == "p") {
        const auto second = body.find(':');
        // Each half is decimal unless it starts with 0x, so p:0x1F:0 is accepted and p:1F:0 is
        // not. A third colon ends up in the offset and makes it fail to parse.
        auto sel = second == std::string_view::npos ? std::nullopt : parseNumber(body.substr(0, second));
        auto off = second == std::string_view::npos ? std::nullopt : parseNumber(body.substr(second + 1));
        if (!sel || !off || *sel < 0 || *sel > 0xFFFF || *off < 0 || *off > 0xFFFF) {
            error = "p: takes SEL:OFF, two words; got \"" + std::string(body) + "\"";
            return std::nullopt;
        }
        arg.kind = TypedArg::Kind::Raw;
        arg.raw = FarPtr::make(static_cast<Selector>(*sel), static_cast<std::uint16_t>(*off));
        return arg;
    }
    error = "unknown argument type \"" + std::string(type) + ":\"; write w:, l:, s:, b:, z:, huge:, p: or null";
    return std::nullopt;
}

FarPtr hugeAddress(FarPtr start, std::uint32_t linear) {
    // The high 16 bits count whole segments and the low 16 bits are the offset. Linear 0x12345 is
    // offset 0x2345, one HostHugeIncrement above the first selector.
    const auto segment = static_cast<std::uint16_t>(linear >> 16);
    return FarPtr::make(static_cast<Selector>(start.selector() + segment * HostHugeIncrement),
                        static_cast<std::uint16_t>(linear));
}

PreparedCall::~PreparedCall() {
    // A huge block's run is freed whole through its first selector.
    for (const ArgumentBlock& block : blocks_) process_.segments().free(block.start.selector());
}

// Appends to values_ and blocks_ without clearing them, so it is meant to run once per object.
// After success values_[i] belongs to args[i], while blocks_ skips the arguments that need no
// memory. On failure the blocks made so far stay recorded and the destructor frees them.
bool PreparedCall::prepare(const std::vector<TypedArg>& args, std::string& error) {
    auto& memory = process_.segments();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const TypedArg& arg = args[i];
        using K = TypedArg::Kind;
        switch (arg.kind) {
            case K::Word:
            // The cast wraps negative numbers to 32 bits, so -1 becomes 0xFFFFFFFF.
            case K::Long: values_.emplace_back(static_cast<std::uint32_t>(arg.number)); continue;
            case K::Null: values_.emplace_back(FarPtr{}); continue;
            case K::Raw: values_.emplace_back(arg.raw); continue;
            default: break;
        }
        ArgumentBlock block{.argument = i, .segments = 1};
        if (arg.kind == K::Huge) {
            // Full segments come first, then the remainder if there is one. A size of 0x18000
            // gives 0x10000 and 0x8000; a size of 0x20000 gives two full segments and no third.
            std::vector<std::uint32_t> sizes(arg.size >> 16, kMaxSegmentSize);
            if (arg.size & 0xFFFF) sizes.push_back(arg.size & 0xFFFF);
            const Selector first = memory.allocateRun(sizes);
            if (first == 0) {
                error = "no run of " + std::to_string(sizes.size()) + " free selectors for " + arg.spelling;
                return false;
            }
            block.start = FarPtr::make(first, 0);
            // The passed pointer may lie inside the block, so it is kept apart from the start,
            // which freeing and locate() need.
            block.pointer = hugeAddress(block.start, arg.offset);
            block.size = arg.size;
            block.segments = static_cast<std::uint16_t>(sizes.size());
        } else {
            // Text gets one byte more for its terminator, while b: gets exactly its bytes.
            const std::uint32_t size = arg.kind == K::Zeros  ? arg.size
                                       : arg.kind == K::Text ? static_cast<std::uint32_t>(arg.bytes.size() + 1)
                                                             : static_cast<std::uint32_t>(arg.bytes.size());
            const Selector sel = memory.allocate(size);
            if (sel == 0) {
                error = "no free segment for " + arg.spelling;
                return false;
            }
            block.start = block.pointer = FarPtr::make(sel, 0);
            block.size = size;
            writeText(memory, block.start, arg.bytes);  // the segment is zero-filled: the terminator is there
        }
        blocks_.push_back(block);
        values_.emplace_back(block.pointer);
    }
    return true;
}

// Looks for the block whose run of selectors holds `p`. The returned pointer refers into blocks_,
// so it is good only while this object lives and prepare() adds nothing more.
std::optional<std::pair<const ArgumentBlock*, std::uint32_t>> PreparedCall::locate(FarPtr p) const {
    for (const ArgumentBlock& block : blocks_) {
        const int k = (p.selector() - block.start.selector()) / HostHugeIncrement;
        // The division above rounds, so the remainder test is what refuses selectors that lie
        // between two segments of the run. A selector below the start is refused separately, since
        // a small negative distance would round to k = 0.
        if (p.selector() < block.start.selector() || (p.selector() - block.start.selector()) % HostHugeIncrement != 0 ||
            k >= block.segments)
            continue;
        const std::uint32_t linear = (static_cast<std::uint32_t>(k) << 16) + p.offset();
        if (linear <= block.size) return std::pair{&block, linear};  // one past the end counts too
    }
    return std::nullopt;
}

}  // namespace qrx::tool
