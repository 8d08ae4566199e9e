// The tool's Linux standard input, output and error as its processes get
// them (handles 0, 1 and 2). A descriptor closed when the tool starts
// stays a closed handle: its number is held on /dev/null, opened so that
// a transfer the stream's way fails as on a closed descriptor, so that no
// file the tool opens later takes the number and is mistaken for it.
#pragma once

#include <array>

#include "zephos/kernel.h"

namespace qrx::tool {

// Called first thing in main, before anything opens a file.
void holdStandardStreams();
std::array<zephos::StandardHandle, 3> standardHandles();

}  // namespace qrx::tool
