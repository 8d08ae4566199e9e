/*
 * Converts text between the code pages 437, 850 and 932 and Unicode through iconv. The whole-text
 * functions open a converter for each call: the strict ones give either a complete result or
 * nothing, with the offset and the offending byte or character, while the replacing one goes on
 * past bad bytes. PageCharacters instead keeps two converters open for its lifetime, to look up
 * single characters in both directions. iconvName decides which pages exist, and a page it does
 * not name gets no converter in any of these paths.
 */
#include "codepage/code_page_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace qrx::codepage {
namespace {

// A page added here also needs its lead bytes in isLeadByte if it has two-byte characters.
const char* iconvName(std::uint16_t codePage) {
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 932: return "CP932";
    default: return nullptr;
    }
}

std::string hexByte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The length of the UTF-8 sequence that begins with `lead`, 1 for a byte
// that begins none.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// One whole conversion. On failure, `failedAt` is the input offset iconv
// stopped at.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in, std::size_t& failedAt) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        failedAt = 0;
        return std::nullopt;
    }
    // Four output bytes for each input byte cover the widest growth used here, one ASCII byte
    // becoming a four-byte UTF-32 unit; 10 bytes of input get a buffer of 56.
    std::string out(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* op = out.data();
    std::size_t outLeft = out.size();
    // The second call, with no input, flushes what the converter still holds and runs only if the
    // first succeeded. When iconv stops early, inLeft still counts the refused sequence, so the
    // offset computed below points at its first byte.
    bool ok = iconv(cd, &ip, &inLeft, &op, &outLeft) != static_cast<std::size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &op, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok || inLeft != 0) {
        failedAt = in.size() - inLeft;
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

bool isKnown(std::uint16_t codePage) { return iconvName(codePage) != nullptr; }

bool isLeadByte(std::uint8_t byte, std::uint16_t codePage) {
    return codePage == 932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

// A lead byte with nothing after it counts as 1, so a step never passes the end: in page 932, 82
// A0 gives 2 and a lone 82 gives 1. The second byte is not checked. Only empty input gives 0.
std::size_t characterLength(std::string_view bytes, std::uint16_t codePage) {
    if (bytes.empty()) return 0;
    return bytes.size() >= 2 && isLeadByte(static_cast<std::uint8_t>(bytes[0]), codePage) ? 2 : 1;
}

std::optional<std::string> toUtf8(std::string_view bytes, std::uint16_t codePage, Unconvertible* failed) {
    std::size_t at = 0;
    const char* page = iconvName(codePage);
    auto out = page ? convert("UTF-8", page, bytes, at) : std::nullopt;
    if (!out && failed) {
        failed->offset = at;
        failed->what = at < bytes.size() ? hexByte(static_cast<unsigned char>(bytes[at])) : "the end";
    }
    return out;
}

std::string toUtf8Replacing(std::string_view bytes, std::uint16_t codePage, std::string_view replacement) {
    std::string out;
    const char* page = iconvName(codePage);
    iconv_t cd = page ? iconv_open("UTF-8", page) : reinterpret_cast<iconv_t>(-1);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter only ASCII is kept, and each byte from 0x80 up becomes one
        // replacement.
        for (unsigned char c : bytes) c < 0x80 ? out += static_cast<char>(c) : out += replacement;
        return out;
    }
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char chunk[256];
    while (inLeft > 0) {
        char* to = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
        // Saved at once, since the append may allocate and change errno.
        const int why = errno;
        out.append(chunk, sizeof chunk - outLeft);
        // A full chunk is no error: iconv has moved `in` and `inLeft` on, and the next round
        // continues from there.
        if (rc != static_cast<std::size_t>(-1) || why == E2BIG) continue;
        // A byte without a character, or a lead byte cut off at the end:
        // the replacement, and on from the next byte.
        out += replacement;
        ++in;
        --inLeft;
        // Back to the initial state, so that the refused byte does not affect the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

std::optional<std::string> fromUtf8(std::string_view utf8, std::uint16_t codePage, Unconvertible* failed) {
    std::size_t at = 0;
    const char* page = iconvName(codePage);
    auto out = page ? convert(page, "UTF-8", utf8, at) : std::nullopt;
    if (!out && failed) {
        failed->offset = at;
        if (at >= utf8.size()) {
            failed->what = "the end";
        } else {
            // substr cuts the length at the end of the text, so a truncated E3 81 fails the check
            // below and is shown as 0xE3, while a whole character the page lacks is shown as
            // itself.
            std::size_t n = utf8Length(static_cast<unsigned char>(utf8[at]));
            std::string_view ch = utf8.substr(at, n);
            // A character shown as itself only when it is whole UTF-8.
            std::size_t ignored = 0;
            failed->what = convert("UTF-32LE", "UTF-8", ch, ignored) ? std::string(ch)
                                                                     : hexByte(static_cast<unsigned char>(utf8[at]));
        }
    }
    return out;
}

namespace {

// The value iconv_open itself returns on failure, so an unknown page and a failed open are handled
// alike.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

iconv_t openOrNone(const char* to, const char* from) { return to && from ? iconv_open(to, from) : kNoConverter; }

// One conversion of a whole input through `cd`, from its initial state;
// false when iconv refuses any of it.
bool convertWhole(void* cd, const void* in, std::size_t inSize, void* out, std::size_t& outSize) {
    auto descriptor = static_cast<iconv_t>(cd);
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(static_cast<const char*>(in));
    char* op = static_cast<char*>(out);
    std::size_t outLeft = outSize;
    if (iconv(descriptor, &ip, &inSize, &op, &outLeft) == static_cast<std::size_t>(-1) || inSize != 0) return false;
    outSize -= outLeft;
    return true;
}

}  // namespace

// UTF-32LE names its byte order, so iconv writes no byte order mark and one character is exactly
// four bytes.
PageCharacters::PageCharacters(std::uint16_t codePage)
    : toUnicode_(openOrNone("UTF-32LE", iconvName(codePage))),
      fromUnicode_(openOrNone(iconvName(codePage), "UTF-32LE")) {}

PageCharacters::~PageCharacters() {
    // Each is tested by itself, as one may have opened and the other not.
    if (static_cast<iconv_t>(fromUnicode_) != kNoConverter) iconv_close(static_cast<iconv_t>(fromUnicode_));
    if (static_cast<iconv_t>(toUnicode_) != kNoConverter) iconv_close(static_cast<iconv_t>(toUnicode_));
}

bool PageCharacters::ready() const {
    return static_cast<iconv_t>(toUnicode_) != kNoConverter && static_cast<iconv_t>(fromUnicode_) != kNoConverter;
}

std::optional<char32_t> PageCharacters::character(std::uint8_t byte) {
    if (!ready()) return std::nullopt;
    std::uint32_t ch = 0;
    std::size_t chSize = sizeof ch;
    // A lead byte of page 932 is an incomplete character on its own, so it gives no result.
    if (!convertWhole(toUnicode_, &byte, 1, &ch, chSize) || chSize != sizeof ch) return std::nullopt;
    return static_cast<char32_t>(ch);
}

std::optional<std::uint8_t> PageCharacters::singleByte(char32_t ch) {
    if (!ready()) return std::nullopt;
    const auto code = static_cast<std::uint32_t>(ch);
    std::uint8_t back[8];
    std::size_t backSize = sizeof back;
    // A character that takes two bytes in page 932 converts, but is refused here by its size.
    if (!convertWhole(fromUnicode_, &code, sizeof code, back, backSize) || backSize != 1) return std::nullopt;
    return back[0];
}

}  // namespace qrx::codepage
