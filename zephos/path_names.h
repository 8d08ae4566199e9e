// The spelling rules of Zephos names that both the drive map and path
// resolution apply: drive letters and names fold case over A to Z only,
// and some bytes may stand in no name.
#pragma once

#include <cstring>

namespace qrx::zephos::path_names {

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Bytes the host's names may not hold. A ":" is allowed only after the
// drive letter, which is split off before this test.
inline bool forbidden(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || std::strchr("<>|\"*?:", c) != nullptr;
}

}  // namespace qrx::zephos::path_names
