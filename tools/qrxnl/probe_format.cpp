/*
 * Walks a problem report's format string once, left to right, and records what its letters call
 * for, so the result has the order in which the values must be given. A letter may add no record,
 * one or several, and a digit right after m or M adds more. The help text restates the same letter
 * table by hand, so the two must change together. For example, "xm2p" gives six records: a word
 * and an address for x, three addresses for m2, and one for p.
 */
#include "tools/qrxnl/probe_format.h"

namespace qrx::tool {

const char* const kProbeLetterHelp =
    "Format letters (case matters) and the values each takes, in order:\n"
    "  A  three addresses: the kind, the item's first and second (A+ also marks the item)\n"
    "  d  two addresses: the item's first and second\n"
    "  E  an address (ER address 1)        e  an address (ER address 2)\n"
    "  g  nothing (the GA record)\n"
    "  m  the address of a message text, such as s:12w; m2 then two insertion texts (digits 0-9)\n"
    "  M  as m, and the message is to be displayed\n"
    "  O  the address of an originator text (8 characters, kept for later reports)\n"
    "  o  the address of this report's originator\n"
    "  p  the probe data's address (null will do): without p nothing is sent\n"
    "  s  the address of a text for the SS record (119 characters)\n"
    "  x  a word (w:N), the data's length, then the data's address\n"
    "  z  the address of zero-terminated data\n"
    "  any other character takes nothing.\n"
    "An address is any pointer value: s:TEXT b:HEX z:SIZE huge:SIZE@OFFSET p:SEL:OFF null.";

std::vector<ProbeValue> probeValues(std::string_view format) {
    std::vector<ProbeValue> values;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char letter = format[i];
        // Reads i by reference at the moment of the call, so a case must take its values before it
        // moves i on.
        auto take = [&](char kind, std::string role) { values.push_back({letter, i, kind, std::move(role)}); };
        switch (letter) {
            case 'A':
                take('p', "the kind's address");
                take('p', "the item's first address");
                take('p', "the item's second address");
                break;  // a "+" after it marks the item and, as any other character, takes nothing
            case 'd':
                take('p', "the item's first address");
                take('p', "the item's second address");
                break;
            case 'E':
            case 'e':
            case 'o':
                take('p', "an address");
                break;
            case 'M':
            case 'm': {
                // Kept because i moves onto the digit below, while the insertions must still
                // report the place of their m or M.
                const std::size_t at = i;
                take('p', "the message text's address");
                if (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') {
                    // One digit at most is used up: "m12" takes one insertion and leaves the 2 to
                    // the default case, and "m0" takes just the text's address.
                    const int count = format[++i] - '0';
                    for (int n = 1; n <= count; ++n)
                        values.push_back({letter, at, 'p', "insertion " + std::to_string(n) + "'s address"});
                }
                break;
            }
            case 'O': take('p', "the originator text's address"); break;
            case 'p': take('p', "the probe data's address"); break;
            case 's': take('p', "the text's address"); break;
            case 'x':
                take('w', "the data's length");
                take('p', "the data's address");
                break;
            case 'z': take('p', "the data's address"); break;
            default: break;
        }
    }
    return values;
}

}  // namespace qrx::tool
