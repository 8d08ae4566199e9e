#include "runtime/paths.h"

#include <string>

#include "frame/far_access.h"
#include "runtime/char_class.h"
#include "runtime/text_cursor.h"

namespace qrx {

namespace {

bool isSeparator(std::uint8_t c) { return c == '\\' || c == '/'; }

bool isLead(CallContext& call, std::uint8_t c) { return NlIsLeadByte(call, c) != 0; }

// A text's bytes up to its terminator, read through one checked view.
std::string textAt(CallContext& call, FarPtr at) { return std::string(readString(call.memory, at)); }

// Writes bytes [from, to) of `text`, cut to `cap` bytes at a character
// boundary, and a terminator. Characters start at `from` and run in pairs
// after lead bytes; `to` is a boundary.
void writePart(CallContext& call, FarPtr out, const TextCursor& text, std::uint32_t from,
               std::uint32_t to, std::uint32_t cap) {
    if (out.isNull()) return;
    std::uint32_t end = from;
    while (end < to) {
        const std::uint32_t width = (isLead(call, text.at(end)) && end + 1 < to) ? 2 : 1;
        if (end + width - from > cap) break;
        end += width;
    }
    std::string part;
    part.reserve(end - from + 1);
    for (std::uint32_t i = from; i < end; ++i) part += static_cast<char>(text.at(i));
    part += '\0';
    writeText(call.memory, out, part);
}

}  // namespace

// NlComposePath (ordinal 163)
void NlComposePath(CallContext& call, FarPtr out, FarPtr drive, FarPtr directory, FarPtr name,
                   FarPtr extension) {
    std::string path;
    if (!drive.isNull()) {
        const std::uint8_t letter = readByte(call.memory, drive);  // the rest is ignored
        if (letter != 0) {
            path += static_cast<char>(letter);
            path += ':';
        }
    }
    const std::size_t driveLength = path.size();
    if (!directory.isNull()) {
        const TextCursor dir(call.memory, directory);
        bool endsInSeparator = false;
        std::uint32_t i = 0;
        for (std::uint8_t c; (c = dir.at(i)) != 0;) {
            if (isLead(call, c)) {
                // A lead byte before the terminator ends the text and is
                // left out: never read past the terminator, and never leave
                // a lead byte that would pair with the '\' written next.
                const std::uint8_t second = dir.at(i + 1);
                if (second == 0) break;
                path += static_cast<char>(c);
                path += static_cast<char>(second);
                i += 2;
                endsInSeparator = false;
            } else {
                path += static_cast<char>(c);
                ++i;
                endsInSeparator = isSeparator(c);
            }
        }
        if (path.size() != driveLength && !endsInSeparator) path += '\\';
    }
    if (!name.isNull()) path += textAt(call, name);
    if (!extension.isNull()) {
        const std::string ext = textAt(call, extension);
        if (!ext.empty() && ext[0] != '.') path += '.';
        path += ext;
    }
    path += '\0';
    writeText(call.memory, out, path);
}

// NlSplitPath (ordinal 167)
void NlSplitPath(CallContext& call, FarPtr path, FarPtr drive, FarPtr directory, FarPtr name,
                 FarPtr extension) {
    const TextCursor text(call.memory, path);
    // The drive test looks at the second byte only when the first is a
    // single-byte character before the terminator.
    std::uint32_t start = 0;
    const std::uint8_t first = text.at(0);
    if (first != 0 && !isLead(call, first) && text.at(1) == ':') start = 2;
    writePart(call, drive, text, 0, start, kDriveBuffer - 1);

    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::uint32_t afterSeparator = kNone, dot = kNone, end = start;
    for (std::uint8_t c; (c = text.at(end)) != 0;) {
        if (isLead(call, c)) {
            if (text.at(end + 1) == 0) break;  // the lead byte is dropped
            end += 2;
            continue;
        }
        if (isSeparator(c)) afterSeparator = end + 1;
        if (c == '.') dot = end;
        ++end;
    }
    const std::uint32_t nameStart = afterSeparator == kNone ? start : afterSeparator;
    writePart(call, directory, text, start, nameStart, kDirectoryBuffer - 1);
    const bool hasExtension = dot != kNone && dot >= nameStart;
    const std::uint32_t nameEnd = hasExtension ? dot : end;
    writePart(call, name, text, nameStart, nameEnd, kNameBuffer - 1);
    writePart(call, extension, text, nameEnd, end, kExtensionBuffer - 1);
}

}  // namespace qrx
