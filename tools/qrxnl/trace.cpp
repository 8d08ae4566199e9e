/*
 * Installs a hook on a library instance that writes one line to stderr for each call it is given.
 * The hook walks the caller's argument area by the export's layout string, then adds the result
 * registers or the fault text.
 */
#include "tools/qrxnl/trace.h"

#include <cstdio>
#include <string>

#include "frame/dispatch.h"
#include "library/export_table.h"
#include "frame/far_access.h"

namespace qrx::tool {

void traceCalls(LibraryInstance& instance, const Memory& memory) {
    // The lambda holds a reference to the memory, not a copy, so the memory must live for as long
    // as the instance may call the hook.
    instance.trace = [&memory](const ExportRow& row, FarPtr args, const CallOutcome& outcome) {
        std::string line = "QRXNL001." + std::to_string(row.ordinal) + " " + std::string(row.routine) + "(";
        FarPtr at = args;
        char text[24];
        for (std::size_t i = 0; i < row.layout.size(); ++i) {
            // The argument area was readable when the call decoded it; read it
            // again without faulting in case the routine changed the segment.
            const bool word = row.layout[i] == 'w';
            // A "w" in the layout takes two bytes, and "p" and the remaining codes take four. For
            // the layout "wp" the word is at offset 0 and the pointer at offset 2.
            const std::uint32_t size = word ? 2 : 4;
            if (readableBytes(memory, at) < size) {
                line += "?";
            } else if (word) {
                std::snprintf(text, sizeof text, "%u", readWord(memory, at));
                line += text;
            } else if (row.layout[i] == 'p') {
                FarPtr v = readFar(memory, at);
                std::snprintf(text, sizeof text, "%04X:%04X", v.selector(), v.offset());
                line += text;
            } else {
                std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(readLong(memory, at)));
                line += text;
            }
            if (i + 1 < row.layout.size()) line += ", ";
            // Moves on even after an unreadable argument, so the later ones keep their right
            // offsets.
            at = at + static_cast<std::uint16_t>(size);
        }
        line += ") -> ";
        // Registers mean nothing after a fault, so the fault text takes the place of the result.
        if (!outcome.returned()) {
            line += outcome.faultText();
        } else if (row.result == ResultWidth::Word) {
            line += std::to_string(outcome.regs.ax);
        } else {
            // A result wider than a word comes back in DX:AX, with DX the high half, and is shown
            // as two hex words whether or not it is a pointer.
            std::snprintf(text, sizeof text, "%04X:%04X", outcome.regs.dx, outcome.regs.ax);
            line += text;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    };
}

}  // namespace qrx::tool
