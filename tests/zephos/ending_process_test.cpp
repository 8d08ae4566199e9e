// A thread whose process is ending ends at its next kernel service, before
// the service does anything: no file is opened or made, no name changed.
#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/file_handles.h"
#include "zephos/ports.h"
#include "zephos/termination.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;
using namespace open_mode;

class EndingProcess : public DriveFixture {};

// Arguments, handle and files are made valid while the process still runs, so a service that did
// its work would succeed or at least return. Each call must instead leave by throwing ProcessEnd.
// The checks after the loop then look at the places where the services would have left a trace.
TEST_F(EndingProcess, EveryFileAndProcessServiceEndsTheCallingThreadFirst) {
    dir.write("data.txt", "data");
    ProcessSpec spec;
    spec.currentDirectory = "C:\\";
    spec.ioPrivilege = true;  // so that a port instruction would reach the ports
    Process& p = kernel().createProcess(std::move(spec));
    Thread& t = p.mainThread();
    const std::uint16_t h = hostOpen(p, "data.txt", open_flag::kOpenIfExists, kReadWrite | kDenyNone).handle;
    const FarPtr out = p.newSegment(16), buffer = p.newSegment(16);
    const FarPtr made = p.newString("made"), data = p.newString("data.txt"), moved = p.newString("moved.txt");
    const FarPtr range = p.newSegment(8);
    writeLong(p.segments(), range + 4, 4);
    const FarPtr request = p.newSegment(12), list = p.newSegment(4);
    // The request block holds the list's address at offset 4. A list whose length is 4 covers just
    // its own length field, so it has no entries.
    writeFar(p.segments(), request + 4, list);
    writeLong(p.segments(), list, 4);

    struct Service {
        const char* name;
        std::function<void()> call;
    };
    // The lambdas capture by reference and nothing runs here. The calls happen in the loop below,
    // once the process is ending.
    const Service services[] = {
        {"HostOpen", [&] { t.HostOpen(made, out, out + 2, 0, 0, 0x10, kReadWrite | kDenyNone, 0); }},
        {"HostRead", [&] { t.HostRead(h, buffer, 4, out); }},
        {"HostWrite", [&] { t.HostWrite(h, buffer, 4, out); }},
        {"HostMoveFilePointer", [&] { t.HostMoveFilePointer(h, 2, 0, out); }},
        {"HostSetFileSize", [&] { t.HostSetFileSize(h, 1); }},
        {"HostLockRange", [&] { t.HostLockRange(h, FarPtr{}, range); }},
        {"HostSetExtendedAttributes", [&] { t.HostSetExtendedAttributes(h, 2, request, 12); }},
        {"HostQueryAttributes", [&] { t.HostQueryAttributes(data, out, 0); }},
        {"HostSetAttributes", [&] { t.HostSetAttributes(data, 0x01, 0); }},
        {"HostRename", [&] { t.HostRename(data, moved, 0); }},
        {"HostDelete", [&] { t.HostDelete(data, 0); }},
        {"HostMakeDir", [&] { t.HostMakeDir(made, 0); }},
        {"HostRemoveDir", [&] { t.HostRemoveDir(made, 0); }},
        {"HostChangeDir", [&] { t.HostChangeDir(made, 0); }},
        {"HostFindFileOnPath", [&] { t.HostFindFileOnPath(0, p.newString("C:\\"), data, out, 16); }},
        {"HostWaitChild", [&] { t.HostWaitChild(0, 1, out, out + 4, 0); }},
        {"HostTerminate", [&] { t.HostTerminate(0, 1); }},
        {"HostGetProcessId", [&] { t.HostGetProcessId(out); }},
        {"HostSleep", [&] { t.HostSleep(1); }},
        {"HostTone", [&] { t.HostTone(440, 1); }},
        {"PortInByte", [&] { t.PortInByte(0x71); }},
        {"PortOutByte", [&] { t.PortOutByte(0x80, 0x12); }},
    };
    // This has to stand after the setup and before the loop: the open above needs a running
    // process, and the services must find one that is ending.
    p.end(3);
    for (const Service& s : services) {
        try {
            s.call();
            // ADD_FAILURE records the service and lets the loop go on, so one run names each
            // service that returned.
            ADD_FAILURE() << s.name << " returned";
        } catch (const ProcessEnd& end) {
            // The exception must carry the end of the whole process, not of this one thread.
            EXPECT_TRUE(end.wholeProcess) << s.name;
        }
    }
    // The old contents under the old name show that no write, no cut to 1 byte, no rename and no
    // delete took place.
    EXPECT_EQ(contents("data.txt"), "data");
    EXPECT_FALSE(fs::exists(dir.path() / "made"));
    EXPECT_FALSE(fs::exists(dir.path() / "moved.txt"));
    // HostSetAttributes was asked for 0x01, read-only, which would have taken the owner's write
    // permission.
    EXPECT_NE(fs::status(dir.path() / "data.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(p.currentDirectory(), "C:\\");
    EXPECT_TRUE(kernel().speaker().tones().empty());
    // The process has I/O privilege, so without the early end the byte 0x12 would have gone out to
    // port 0x80.
    EXPECT_TRUE(kernel().ports().diagnosticCodes().empty());
}

}  // namespace
}  // namespace qrx::zephos::test
