// Runs the qrxnl binary of the build tree as a person or a script runs it:
// through the shell, in a directory of the test's own, with its standard
// output and error captured apart and its exit status.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qrx::test {

struct ToolRun {
    int status = -1;  // the exit status, -1 when killed by a signal
    std::string out, err;
};

inline std::filesystem::path qrxnlBinary() {
    return std::filesystem::path(QRX_MODULE_DIR) / "tools" / "qrxnl" / "qrxnl";
}

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// `shell` is a shell command line in which QRXNL stands for the tool; it
// runs in `dir`. Unless the line redirects them itself, standard output
// and error are captured.
inline ToolRun runShell(const std::filesystem::path& dir, const std::string& shell) {
    const auto out = dir / ".tool-out", err = dir / ".tool-err";
    const std::string line = "cd \"" + dir.string() + "\" && QRXNL=\"" + qrxnlBinary().string() + "\"; " + shell;
    // The line is passed to a shell of its own in single quotes, so it must
    // not contain one.
    const std::string command = "sh -c '" + line + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    ToolRun r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

// qrxnl with the given arguments (shell words).
inline ToolRun runQrxnl(const std::filesystem::path& dir, const std::string& arguments) {
    return runShell(dir, "\"$QRXNL\" " + arguments);
}

}  // namespace qrx::test
