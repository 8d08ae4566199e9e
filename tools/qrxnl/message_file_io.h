// The message files the commands read and write: a file named on the
// command line (builtin:QRX.MSG, builtin:HSM001.MSG or a regular file) and
// a built file put in place whole. Each throws a Failure
// (tools/common/failure.h) with the status and the line to print.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "msgfile/msgfile.h"

namespace qrx::tool {

// A message file read as the library reads one: by positioned reads of
// the pieces it needs. A file on disk must be a regular file: it has a
// size to check the index against, and a pipe or a device may never end.
std::unique_ptr<msgfile::FileSource> openMessageFile(const std::string& name);

// The whole of such a file: the built-in file's own bytes, or `owned`
// filled from the disk.
std::span<const std::uint8_t> readMessageFile(const std::string& name, std::vector<std::uint8_t>& owned);

// The built file written to `output` ("-" for standard output), replaced
// whole or not at all.
void writeMessageFile(std::span<const std::uint8_t> file, const std::string& output);

// Where the figures of --statistics go, and the name they give the output:
// beside a file written to standard output, standard error.
std::FILE* statisticsStream(const std::string& output);
std::string shownOutput(const std::string& output);

}  // namespace qrx::tool
