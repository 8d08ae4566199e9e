// A process's standard handles 0, 1 and 2 as its spec names them: handles
// of the kernel's table on the Linux descriptors given (their own file
// position, their own access), closed ones that answer as invalid handles,
// duplication, and inheritance by native and Linux children.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "library/library_module.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/child_table.h"
#include "zephos/file_handles.h"
#include "zephos/module_registry.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;

// A Linux descriptor the test owns.
class Descriptor {
public:
    // Takes over the descriptor. A negative number, as a failed open returns, is held too and left
    // alone by the destructor.
    explicit Descriptor(int fd) : fd_(fd) {}
    // Leaves -1 in the source, so just one of the two objects closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Writing moves the position to the end of the bytes, so it is set back to 0; a handle made on the
// descriptor then reads from the start. EXPECT is used since ASSERT cannot return from a function
// with a result.
Descriptor memoryFile(std::string_view bytes = {}) {
    Descriptor fd(::memfd_create("standard", MFD_CLOEXEC));
    EXPECT_GE(fd.get(), 0);
    EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd.get(), 0, SEEK_SET);
    return fd;
}

// pread leaves the descriptor's position alone. The tests share that position between handles and
// Linux writes, so an ordinary read here would change where the next write lands. Takes at most
// 4096 bytes; a failed read gives an empty string.
std::string wholeFile(int fd) {
    std::string bytes(4096, '\0');
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// The six bytes hold two words of result at 0 and 2 and another word at 4. The child's own result
// is the word at 2, which the tests compare with the exit value of the program or script.
std::uint32_t waitResult(Thread& t, std::uint16_t id) {
    Process& p = t.process();
    FarPtr out = p.newSegment(6);
    EXPECT_EQ(t.HostWaitChild(0, 0, out, out + 4, id), code::kOk);
    return readWord(p.segments(), out + 2);
}

class StandardHandles : public DriveFixture {
protected:
    // The array index is the handle number, so the second entry becomes handle 1. The kernel is
    // given descriptor numbers and no ownership: the test's Descriptor objects must stay alive
    // while the process uses its handles.
    Process& processWith(std::array<StandardHandle, 3> handles) {
        ProcessSpec spec;
        spec.standardHandles = handles;
        return kernel().createProcess(std::move(spec));
    }
    static StandardHandle on(const Descriptor& fd) { return StandardHandle::onDescriptor(fd.get()); }
    static constexpr StandardHandle kClosed = StandardHandle::closed();
};

// The handle and every other holder of the descriptor move one position:
// a process's write lands after the Linux side's, and a seek through the
// handle moves the Linux side too.
TEST_F(StandardHandles, AHandleWritesAtItsDescriptorsOwnPosition) {
    Descriptor out = memoryFile();
    Process& p = processWith({kClosed, on(out), kClosed});
    ASSERT_EQ(::write(out.get(), "a", 1), 1);
    // The "a" went to byte 0, these two go to 1 and 2, and the "c" to 3. A handle with a position
    // of its own would start at 0 and overwrite the "a".
    EXPECT_EQ(hostWrite(p, 1, "bb"), code::kOk);
    ASSERT_EQ(::write(out.get(), "c", 1), 1);
    EXPECT_EQ(wholeFile(out.get()), "abbc");
    const SeekOutcome at = hostSeek(p, 1, 0, 1);
    EXPECT_EQ(at.rc, code::kOk);
    EXPECT_EQ(at.position, 4u);
    EXPECT_EQ(hostSeek(p, 1, -1, 0).rc, code::kNegativeSeek);
    // Set to 1 through the handle, the shared position makes the Linux write replace the first
    // "b", giving "aZbc".
    EXPECT_EQ(hostSeek(p, 1, 1, 0).rc, code::kOk);
    ASSERT_EQ(::write(out.get(), "Z", 1), 1);
    EXPECT_EQ(wholeFile(out.get()), "aZbc");
    EXPECT_EQ(hostSeek(p, 1, -1, 2).position, 3u);
}

// A read of no bytes from a standard handle, at its position or at an
// offset, delivers none and asks nothing of the host; a positioned read
// then reads at that offset.
TEST_F(StandardHandles, AReadOfNoBytesFromAStandardHandleAsksNothingOfTheHost) {
    Descriptor in = memoryFile("0123");
    Process& p = processWith({on(in), kClosed, kClosed});
    auto calls = [&](auto&& work) {
        const std::uint64_t before = kernel().files().posixCalls();
        work();
        return kernel().files().posixCalls() - before;
    };
    ReadOutcome plain, at;
    EXPECT_EQ(calls([&] { plain = hostRead(p, 0, 0); }), 0u);
    EXPECT_EQ(plain.rc, code::kOk);
    EXPECT_EQ(plain.data, "");
    // The positioned read costs its move alone.
    const std::uint64_t move = calls([&] { hostSeek(p, 0, 3, 0); });
    EXPECT_EQ(calls([&] { at = hostReadAt(p, 0, 2, 0); }), move);
    EXPECT_EQ(at.rc, code::kOk);
    EXPECT_EQ(at.data, "");
    EXPECT_EQ(::lseek(in.get(), 0, SEEK_CUR), 2);
    EXPECT_EQ(hostReadAt(p, 0, 1, 2).data, "12");
}

// Redirected to a file, a standard handle keeps the 31-bit rule of every
// handle: no seek beyond 2^31-1 (whose success would read as the failure
// value near 2^32), no write that would end beyond it, wherever the Linux
// side left the descriptor.
TEST_F(StandardHandles, ARedirectedHandleKeepsPositionsWithin31Bits) {
    Descriptor out = memoryFile("0123");
    Process& p = processWith({kClosed, on(out), kClosed});
    struct Seek {
        std::int32_t distance;
        std::uint16_t method;
        std::uint16_t rc;
        std::uint32_t position;
    };
    const Seek seeks[] = {
        {0x7FFFFFFF, 0, code::kOk, 0x7FFFFFFF},
        {1, 1, code::kInvalidParameter, 0x7FFFFFFF},
        {0x7FFFFFFB, 2, code::kOk, 0x7FFFFFFF},
        {0x7FFFFFFC, 2, code::kInvalidParameter, 0x7FFFFFFF},
        {-1, 1, code::kOk, 0x7FFFFFFE},
    };
    for (const Seek& s : seeks) {
        const SeekOutcome at = hostSeek(p, 1, s.distance, s.method);
        EXPECT_EQ(at.rc, s.rc) << s.distance << " from " << s.method;
        EXPECT_EQ(::lseek(out.get(), 0, SEEK_CUR), static_cast<off_t>(s.position)) << s.distance;
    }
    auto size = [&] {
        struct stat st {};
        ::fstat(out.get(), &st);
        return st.st_size;
    };
    EXPECT_EQ(hostWrite(p, 1, "ab"), code::kDiskFull);
    EXPECT_EQ(size(), 4);
    EXPECT_EQ(hostWrite(p, 1, "a"), code::kOk);
    EXPECT_EQ(size(), 0x7FFFFFFF);
    // The Linux side moved past 4 GiB: the handle writes nothing there.
    ASSERT_EQ(::lseek(out.get(), off_t{1} << 32, SEEK_SET), off_t{1} << 32);
    EXPECT_EQ(hostWrite(p, 1, "z"), code::kDiskFull);
    EXPECT_EQ(size(), 0x7FFFFFFF);
}

TEST_F(StandardHandles, AClosedStandardHandleIsAnInvalidHandleAndNoOpenTakesIt) {
    const int notOpen = 900;
    ASSERT_LT(::fcntl(notOpen, F_GETFD), 0);
    Process& p = processWith({kClosed, StandardHandle::onDescriptor(notOpen), kClosed});
    // Handle 1 was given a descriptor that is not open and behaves like the closed ones. The limit
    // itself is tried as a number outside the table.
    for (std::uint16_t handle : {0, 1, 2, static_cast<int>(ProcessFiles::kHandleLimit)}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(hostRead(p, handle, 1).rc, code::kInvalidHandle);
        EXPECT_EQ(hostWrite(p, handle, "x"), code::kInvalidHandle);
        EXPECT_EQ(hostSeek(p, handle, 0, 0).rc, code::kInvalidHandle);
        EXPECT_EQ(p.mainThread().HostClose(handle), code::kInvalidHandle);
    }
    dir.write("f.txt", "f");
    // The first open gets 3 even though 0 to 2 are closed, so a file cannot become standard output
    // by accident.
    EXPECT_EQ(hostOpen(p, "f.txt", 1, open_mode::kReadOnly | open_mode::kDenyNone).handle, 3);
}

// Reading and writing follow the descriptor's access; a pipe has no
// position to move; closing a handle leaves the Linux descriptor open.
TEST_F(StandardHandles, AccessAndPositionAreTheDescriptorsAndCloseIsTheHandlesAlone) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Descriptor pipeIn(ends[0]), pipeOut(ends[1]);
    Descriptor file = memoryFile("in");
    // Opening through /proc/self/fd makes a new open file with its own access and a position of 0.
    // A dup would share the read and write access of the original, and the refused write below
    // could not be tested.
    Descriptor readOnly(::open(("/proc/self/fd/" + std::to_string(file.get())).c_str(), O_RDONLY | O_CLOEXEC));
    Process& p = processWith({on(readOnly), on(pipeOut), on(pipeIn)});

    EXPECT_EQ(hostWrite(p, 0, "x"), code::kAccessDenied);
    EXPECT_EQ(hostRead(p, 0, 10).data, "in");
    EXPECT_EQ(hostRead(p, 1, 1).rc, code::kAccessDenied);
    EXPECT_EQ(hostWrite(p, 1, "through"), code::kOk);
    EXPECT_EQ(hostRead(p, 2, 20).data, "through");
    EXPECT_EQ(hostSeek(p, 1, 0, 1).rc, code::kSeekOnDevice);

    EXPECT_EQ(p.mainThread().HostClose(1), code::kOk);
    EXPECT_GE(::fcntl(pipeOut.get(), F_GETFD), 0) << "the Linux descriptor stays open";
    EXPECT_EQ(hostWrite(p, 1, "x"), code::kInvalidHandle);
    EXPECT_EQ(p.mainThread().HostClose(1), code::kInvalidHandle);
}

// A transfer the descriptor refuses is the kernel's read or write fault.
TEST_F(StandardHandles, AFailingDescriptorGivesTheReadOrWriteFault) {
    // Linux lets a directory be opened for reading but fails the read itself, and /dev/full fails
    // writes for lack of space. Both handles are therefore valid with the right access, and the
    // error arises in the transfer.
    Descriptor directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    Process& p = processWith({on(directory), on(full), kClosed});
    EXPECT_EQ(hostRead(p, 0, 4).rc, code::kReadFault);
    std::uint16_t written = 99;
    EXPECT_EQ(hostWrite(p, 1, "lost", &written), code::kWriteFault);
}

// A descriptor that only names a file (O_PATH) gives a handle that can
// neither read nor write: refused as access, not tried on the host.
TEST_F(StandardHandles, APathOnlyDescriptorNeitherReadsNorWrites) {
    dir.write("named.txt", "named");
    Descriptor named(::open((dir.path() / "named.txt").c_str(), O_PATH | O_CLOEXEC));
    ASSERT_GE(named.get(), 0);
    Process& p = processWith({on(named), on(named), kClosed});
    EXPECT_EQ(hostRead(p, 0, 4).rc, code::kAccessDenied);
    EXPECT_EQ(hostWrite(p, 1, "x"), code::kAccessDenied);
    EXPECT_EQ(contents("named.txt"), "named");
}

// A range locked through one handle of a stream holds against another
// handle of it, at the descriptor's own position.
TEST_F(StandardHandles, ARangeLockedThroughAStandardHandleHoldsAgainstItsDuplicate) {
    Descriptor out = memoryFile("0123456789");
    Process& p = processWith({kClosed, on(out), kClosed});
    std::uint16_t copy = ProcessFiles::kNewHandle;
    ASSERT_EQ(p.files().duplicate(1, copy), code::kOk);
    const ProcessFiles::Range tail{6, 4};
    ASSERT_EQ(p.files().lockRange(1, nullptr, &tail), code::kOk);
    EXPECT_EQ(hostWrite(p, copy, "ab"), code::kOk) << "bytes 0 and 1 are free";
    // The locked range is bytes 6 to 9. A two-byte transfer from 5 touches bytes 5 and 6, and this
    // overlap of one byte is enough to be refused.
    ASSERT_EQ(hostSeek(p, copy, 5, 0).rc, code::kOk);
    EXPECT_EQ(hostWrite(p, copy, "xy"), code::kLockViolation);
    EXPECT_EQ(hostRead(p, copy, 2).rc, code::kLockViolation);
    // The refused transfers left the shared position at 5, so the holder's two bytes land on 5 and
    // 6 and the file becomes "ab234xy789".
    EXPECT_EQ(hostWrite(p, 1, "xy"), code::kOk) << "the holder itself writes";
    EXPECT_EQ(wholeFile(out.get()), "ab234xy789");
}

TEST_F(StandardHandles, ADuplicateSharesTheStreamAndADuplicationOntoOneRedirectsIt) {
    Descriptor out = memoryFile();
    Process& p = processWith({kClosed, on(out), kClosed});
    ProcessFiles& files = p.files();
    std::uint16_t copy = ProcessFiles::kNewHandle;
    ASSERT_EQ(files.duplicate(1, copy), code::kOk);
    // Handles 0 and 2 are closed, yet the copy gets 3: a new handle is not placed on a closed
    // standard one.
    EXPECT_EQ(copy, 3);
    EXPECT_EQ(hostWrite(p, 1, "one "), code::kOk);
    EXPECT_EQ(hostWrite(p, 3, "two"), code::kOk);
    EXPECT_EQ(wholeFile(out.get()), "one two");

    dir.write("log.txt", "");
    const std::uint16_t log = hostOpen(p, "log.txt", 1, open_mode::kWriteOnly | open_mode::kDenyNone).handle;
    // A target other than kNewHandle is replaced: handle 1 lets go of its stream and takes over
    // the log file.
    std::uint16_t target = 1;
    ASSERT_EQ(files.duplicate(log, target), code::kOk);
    EXPECT_EQ(hostWrite(p, 1, "redirected"), code::kOk);
    EXPECT_EQ(contents("log.txt"), "redirected");
    EXPECT_EQ(wholeFile(out.get()), "one two") << "handle 1 no longer writes the stream";

    std::uint16_t none = ProcessFiles::kNewHandle, far = 300;
    EXPECT_EQ(files.duplicate(2, none), code::kInvalidHandle);
    EXPECT_EQ(files.duplicate(1, far), code::kInvalidHandle);
}

// A copy of a handle served from memory (a read snapshot, a memory drive's
// file) reads the bytes itself, also once the original is closed.
TEST_F(StandardHandles, ACopyOfAHandleServedFromMemoryReadsItsOwnBytes) {
    static const std::uint8_t kBuiltIn[] = {'b', 'u', 'i', 'l', 't'};
    dir.write("small.txt", "snapshot");
    KernelConfig config;
    config.drives = {{'C', dir.path()}};
    // The 8 bytes of "snapshot" are well under this limit of 64, so the file on C: is served from
    // memory.
    config.readSnapshotLimit = 64;
    config.memoryDrives = {{'M', {{"BUILTIN.TXT", kBuiltIn}}}};
    Kernel own(std::move(config));
    ProcessSpec spec;
    spec.standardHandles.fill(StandardHandle::closed());
    Process& p = own.createProcess(std::move(spec));
    for (const char* name : {"C:\\SMALL.TXT", "M:\\BUILTIN.TXT"}) {
        SCOPED_TRACE(name);
        const OpenOutcome opened = hostOpen(p, name, 1, open_mode::kReadOnly | open_mode::kDenyNone);
        ASSERT_EQ(opened.rc, code::kOk);
        std::uint16_t copy = ProcessFiles::kNewHandle;
        ASSERT_EQ(p.files().duplicate(opened.handle, copy), code::kOk);
        ASSERT_EQ(p.mainThread().HostClose(opened.handle), code::kOk);
        EXPECT_EQ(hostRead(p, copy, 16).data, name[0] == 'C' ? "snapshot" : "built");
        EXPECT_EQ(p.mainThread().HostClose(copy), code::kOk);
    }
}

// A native child's handles 0 to 2 are the parent's; a Linux child gets
// them as its descriptors 0 to 2, a closed one closed.
TEST_F(StandardHandles, ChildrenInheritTheStandardHandles) {
    // The exit value names the step that failed: 1 for the read, 2 for the write, 3 when the
    // closed handle 2 gave any answer but an invalid handle.
    kernel().registerProgram("ECHO", [](Thread& t) -> std::uint16_t {
        Process& c = t.process();
        FarPtr buffer = c.newSegment(16), count = c.newSegment(2);
        if (t.HostRead(0, buffer, 16, count) != code::kOk) return 1;
        // Fetched before the writes, which use the same count word for their own results.
        const std::uint16_t n = readWord(c.segments(), count);
        if (t.HostWrite(1, buffer, n, count) != code::kOk) return 2;
        return t.HostWrite(2, buffer, 1, count) == code::kInvalidHandle ? 0 : 3;
    });
    dir.write("echo.sh", "#!/bin/sh\nread line; echo \"out $line\"; echo err >&2\n");
    // With its standard output closed the echo fails and the script exits with 9, so the result
    // shows from outside that the descriptor was really closed.
    dir.write("closed.sh", "#!/bin/sh\necho lost || exit 9\n");
    fs::permissions(dir.path() / "echo.sh", fs::perms::owner_all);
    fs::permissions(dir.path() / "closed.sh", fs::perms::owner_all);

    Descriptor in = memoryFile("native\n"), out = memoryFile();
    Process& p = processWith({on(in), on(out), kClosed});
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"ECHO", ""}, id), code::kOk);
    EXPECT_EQ(waitResult(p.mainThread(), id), 0u);
    EXPECT_EQ(wholeFile(out.get()), "native\n");

    Descriptor lineIn = memoryFile("linux\n"), lineOut = memoryFile(), lineErr = memoryFile();
    Process& q = processWith({on(lineIn), on(lineOut), on(lineErr)});
    ASSERT_EQ(q.startChild({"C:\\ECHO.SH", ""}, id), code::kOk);
    EXPECT_EQ(waitResult(q.mainThread(), id), 0u);
    EXPECT_EQ(wholeFile(lineOut.get()), "out linux\n");
    EXPECT_EQ(wholeFile(lineErr.get()), "err\n");

    Process& r = processWith({kClosed, kClosed, kClosed});
    ASSERT_EQ(r.startChild({"C:\\CLOSED.SH", ""}, id), code::kOk);
    EXPECT_EQ(waitResult(r.mainThread(), id), 9u);
}

// The library's file routines see the standard handles as any other.
TEST_F(StandardHandles, TheLibrarysReadWriteSeekAndCloseReachThem) {
    kernel().modules().add(libraryModuleImage());
    Descriptor in = memoryFile("typed"), out = memoryFile();
    Process& p = processWith({on(in), on(out), kClosed});
    Thread& t = p.mainThread();
    std::uint16_t library = 0;
    ASSERT_EQ(p.loadModule(kLibraryModuleName, t, library), code::kOk);
    FarPtr buffer = p.newSegment(8);
    EXPECT_EQ(t.call(library, 54, {0, buffer, 8}).regs.ax, 5);  // NlRead
    // The read stores 5 bytes without a terminator; the string ends at the zero that follows in
    // the new 8-byte segment.
    EXPECT_EQ(readString(p.segments(), buffer), "typed");
    EXPECT_EQ(t.call(library, 92, {1, buffer, 5}).regs.ax, 5);  // NlWrite
    EXPECT_EQ(wholeFile(out.get()), "typed");
    EXPECT_EQ(t.call(library, 41, {1, 2, 0}).regs.dxax(), 2u);  // NlSeek from the start
    EXPECT_EQ(t.call(library, 12, {1}).regs.ax, 0);            // NlClose
    // After the close handle 1 fails with -1 as a word, and so does handle 2, which was closed
    // from the start.
    EXPECT_EQ(t.call(library, 92, {1, buffer, 5}).regs.ax, 0xFFFF);
    EXPECT_EQ(t.call(library, 92, {2, buffer, 5}).regs.ax, 0xFFFF);
}

}  // namespace
}  // namespace qrx::zephos::test
