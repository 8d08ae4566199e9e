// How whoever sets up a kernel reads its settings: the drive the built-in
// files get and a DPATH given either as Zephos directories or as Linux ones.
// The tool and the C interface both set up kernels from these rules.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "zephos/kernel_config.h"

namespace qrx::zephos {

// The built-in files sit on a read-only drive of their own, the last letter
// not mapped, so that they never shadow a mapping; 0 when D: to Z: are all
// taken.
inline char freeDriveLetter(const KernelConfig& config) {
    for (char letter = 'Z'; letter > 'C'; --letter)
        if (std::none_of(config.drives.begin(), config.drives.end(),
                         [&](const auto& d) { return d.first == letter; }))
            return letter;
    return 0;
}

// A list is taken as Zephos directories joined by ";" when it holds a ";",
// a "\" or starts with a drive; otherwise as Linux directories joined by ":".
inline bool looksLikeZephosList(const std::string& list) {
    return list.find(';') != std::string::npos || list.find('\\') != std::string::npos ||
           (list.size() >= 2 && std::isalpha(static_cast<unsigned char>(list[0])) && list[1] == ':');
}

// The non-empty parts of `text` between `separator`s.
inline std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace qrx::zephos
