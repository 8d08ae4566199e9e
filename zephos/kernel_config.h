// How a kernel is set up: its drives, module path, clock, system message
// file and console. The file layer reads it too, so it stands apart from
// the kernel itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zephos/clock.h"

namespace qrx::zephos {

// A file of a read-only drive served from memory; the bytes outlive the
// kernel (they are the program's own, such as an embedded file).
struct MemoryFile {
    std::string name;
    std::span<const std::uint8_t> bytes;
};

struct KernelConfig {
    // Drive letters and the Linux directories they stand for.
    std::vector<std::pair<char, std::filesystem::path>> drives{{'C', "/"}};
    char bootDrive = 'C';
    // Linux directories searched for modules; the current directory is
    // searched only when listed.
    std::vector<std::filesystem::path> modulePath;
    std::shared_ptr<Clock> clock;  // null: the Linux host's clock
    // The system message file HSM001.MSG; empty: the built-in one.
    std::vector<std::uint8_t> systemMessages;
    // The Linux descriptor of the processes' console; a tone rings its bell
    // when it is a terminal. -1: no console.
    int consoleFd = 1;
    // Read-only drives whose files live in memory, all in the drive's root;
    // nothing is written to the host for them. A letter also in `drives`
    // is the Linux directory's: a mapping is never shadowed.
    std::vector<std::pair<char, std::vector<MemoryFile>>> memoryDrives;
    // Symbolic links are followed only while they stay beneath the root of
    // the drive they are met on, unless this is set.
    bool followLinks = false;
    // Files opened read-only of at most this many bytes are read whole at
    // open and served from that copy, so their reads cost no host call; 0
    // (the default) reads the file on every read. A file rewritten in
    // place, or replaced by a rename, while the handle is open is not seen.
    std::uint32_t readSnapshotLimit = 0;
};

}  // namespace qrx::zephos
