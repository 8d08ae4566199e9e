// What a command reads: a whole input named on its command line. Each
// throws a Failure (tools/common/failure.h) naming the path and the
// system's reason: not found (1) for a path that does not exist, else 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrx::tool {

// The whole of a file, or of standard input for "-". Any readable file
// will do, a pipe included; a directory fails its read.
std::string readInput(const std::string& path);

// The whole of a regular file. A pipe, a device or a directory is refused
// as malformed (2): it has no size to check an index against, and may
// never end.
std::vector<std::uint8_t> readRegularFile(const std::string& path);

// A regular file opened for reading, refused as readRegularFile refuses:
// its descriptor, which the caller closes, and its size.
int openRegularFile(const std::string& path, std::uint64_t& size);

}  // namespace qrx::tool
