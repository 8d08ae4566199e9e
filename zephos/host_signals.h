// The Linux signals the kernel takes over for itself. A file that reaches
// the Linux file-size limit (ulimit -f) would end the whole process with
// SIGXFSZ at the next write; the kernel ignores that signal, so the write
// fails with EFBIG and the caller is told, like any other failed write.
#pragma once

#include <signal.h>

namespace qrx::zephos {

// Ignores SIGXFSZ in this Linux process, once, unless the embedder has
// already chosen a disposition of its own (a handler, or ignoring it).
void takeFileSizeSignal();

// The signals whose disposition the kernel changed, to be set back to the
// default in a Linux child (an ignored signal is otherwise inherited across
// exec). Empty when the kernel changed none.
sigset_t signalsToRestoreInChildren();

}  // namespace qrx::zephos
