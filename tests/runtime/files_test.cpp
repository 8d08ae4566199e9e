// The runtime's file services over real files: the open algorithm's
// action word, open mode and attribute, append, sharing and locks between
// two simulated processes, the read and lock retries on the kernel's clock,
// access and permission, names, and the text attribute.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "frame/frame.h"
#include "frame/host_codes.h"
#include "runtime/files.h"
#include "runtime/runtime_data.h"
#include "tests/runtime/runtime_fixture.h"
#include "zephos/file_handles.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

// Both helpers look at the directory through the standard library, not through the routines under
// test, so an error in a routine cannot hide itself in the check. open() goes through the
// library's ordinal and takes the process as an argument, which lets one test play two processes
// against each other.
class FileRoutines : public RuntimeFixture {
protected:
    std::string contents(std::string_view name) const {
        std::ifstream in(dir.path() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool readOnly(std::string_view name) const {
        return (fs::status(dir.path() / name).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
    // Only a fault fails the check here. A refused open still counts as returned and comes back as
    // 0xFFFF, which the caller has to judge. With the default share of 0, two processes can hold
    // the same file open at once, and the lock tests depend on that.
    std::uint16_t open(LoadedProcess& p, std::string_view name, std::uint16_t flags, std::uint16_t share = 0) {
        CallOutcome r = p.thread->call(p.library, 180, {p.text(name), flags, share, 0});
        EXPECT_TRUE(r.returned());
        return r.regs.ax;
    }
};

// Create, truncate and exclusive as the open algorithm's table gives them:
// the action word (none: refused without a host call when the access is
// read only) and the default share.
struct OpenRow {
    std::uint16_t flags;
    // The low digit says what happens to an existing file: 0 refuses it, 1 opens it, 2 replaces
    // it. The high digit is 1 when a missing file is to be created. So 0x12 replaces or creates,
    // and 0x10 creates but refuses an existing file.
    std::uint16_t action;
    // True for the rows whose action would replace an existing file, that is, those with low digit
    // 2.
    bool refusedReadOnly;
    std::uint16_t share;
};
// The rows are the eight combinations of the flag bits 0x0100, 0x0200 and 0x0400. Bit 0x0400 turns
// the share from 0x40 to 0x10. Together with 0x0100 it also makes 0x0200 pointless: 0x0700 gives
// the same action 0x10 as 0x0500, and is therefore not refused for read-only access.
constexpr OpenRow kOpenRows[] = {
    {0x0000, 0x01, false, 0x40}, {0x0100, 0x11, false, 0x40}, {0x0200, 0x02, true, 0x40},
    {0x0300, 0x12, true, 0x40},  {0x0400, 0x01, false, 0x10}, {0x0500, 0x10, false, 0x10},
    {0x0600, 0x02, true, 0x10},  {0x0700, 0x10, false, 0x10},
};

// Runs 8 rows by 3 accesses, 2 extra bits, 2 file states and 2 permissions, 192 cases in all. Each
// case checks the request the host received first, and then what became of the file, so a wrong
// request and a wrong effect show up separately.
TEST_F(FileRoutines, OpenBuildsTheHostsRequestAndTheFilesEndUpAsAsked) {
    int n = 0;
    for (const OpenRow& row : kOpenRows)
        for (std::uint16_t access : {0, 1, 2})
            for (std::uint16_t extra : {0x0000, 0x0080})
                for (bool exists : {false, true})
                    for (std::uint16_t permission : {0x0100, 0x0180}) {
                        const std::uint16_t flags = row.flags | access | extra;
                        // A fresh name for each case keeps files left by earlier cases, some of
                        // them read-only, out of the way.
                        const std::string name = "f" + std::to_string(n++);
                        SCOPED_TRACE(testing::Message() << name << " flags 0x" << std::hex << flags
                                                        << (exists ? " existing" : " missing")
                                                        << " permission 0x" << permission);
                        if (exists) dir.write(name, "old");
                        host->calls.clear();
                        // A marker value tells an error left untouched apart from one that was
                        // reset to zero or overwritten.
                        main.instance->lastHostError = 0xBEEF;
                        CallContext call = context();
                        const std::uint16_t handle = NlOpen(call, main.text(name), flags, permission);
                        if (row.refusedReadOnly && access == 0) {
                            EXPECT_EQ(handle, 0xFFFF);
                            EXPECT_EQ(host->calls["HostOpen"], 0);
                            EXPECT_EQ(lastError(), 0xBEEF);
                            EXPECT_EQ(fs::exists(dir.path() / name), exists);
                            continue;
                        }
                        ASSERT_EQ(host->calls["HostOpen"], 1);
                        EXPECT_EQ(host->lastOpen.flags, row.action);
                        // Access and the 0x0080 bit pass into the mode unchanged, and the share is
                        // added. Flags 0x0482, for example, must give 0x0002 | 0x0080 | 0x0010 =
                        // 0x0092.
                        EXPECT_EQ(host->lastOpen.mode, access | extra | row.share);
                        const bool create = (flags & 0x0100) != 0;
                        // Attribute 1 is read-only. It is asked for when the create bit is set and
                        // the permission lacks 0x0080, so 0x0100 gives 1 and 0x0180 gives 0. The
                        // request carries it even when the file turns out to exist already.
                        EXPECT_EQ(host->lastOpen.attribute, create && permission == 0x0100 ? 1 : 0);

                        // For an existing file the low digit of the action decides; for a missing
                        // one, the create bit. Action 0x10 thus opens a missing file and fails on
                        // an existing one, while 0x02 does the reverse.
                        const bool opens = exists ? (row.action & 0x0F) != 0 : create;
                        if (!opens) {
                            EXPECT_EQ(handle, 0xFFFF);
                            EXPECT_EQ(lastError(), exists ? code::kOpenFailed : code::kFileNotFound);
                            EXPECT_EQ(fs::exists(dir.path() / name), exists);
                            if (exists) {
                                EXPECT_EQ(contents(name), "old");
                            }
                            continue;
                        }
                        ASSERT_NE(handle, 0xFFFF);
                        // The 0x0080 bit keeps the handle from being inherited.
                        EXPECT_EQ(main.process->files().inheritable(handle), extra == 0);
                        EXPECT_EQ(NlClose(call, handle), 0);
                        if (exists) {
                            EXPECT_EQ(contents(name), (row.action & 0x0F) == 2 ? "" : "old");
                            // Even where the request carried attribute 1, a file that was already
                            // there stays writable, also when its contents were replaced. The
                            // attribute takes effect only on a file the open creates.
                            EXPECT_FALSE(readOnly(name));
                        } else {
                            EXPECT_EQ(contents(name), "");
                            EXPECT_EQ(readOnly(name), permission == 0x0100);
                        }
                    }
}

// The handles stay open until the last line, because a denial of sharing lasts only as long as the
// handle that made it.
TEST_F(FileRoutines, TheSpecialOpensOfTheTable) {
    dir.write("exists.txt", "0123456789");
    CallContext call = context();
    // Write only, create, exclusive on an existing file: the host refuses.
    EXPECT_EQ(NlOpen(call, main.text("exists.txt"), 0x0501, 0), 0xFFFF);
    EXPECT_EQ(lastError(), code::kOpenFailed);
    // On a missing one it creates it, denying others reading and writing.
    const std::uint16_t made = NlOpen(call, main.text("made.txt"), 0x0501, 0);
    ASSERT_NE(made, 0xFFFF);
    // 0x11 is write access 1 plus share 0x10, the share that the exclusive bit brings.
    EXPECT_EQ(host->lastOpen.mode, 0x11);
    auto other = spawn();
    EXPECT_EQ(open(other, "made.txt", 0x0000), 0xFFFF);
    // The error is read from the other process's instance, since each instance keeps its own last
    // host error.
    EXPECT_EQ(NlLastHostError(*other.instance), code::kSharingViolation);
    // Create read-only with share 0x20 and read-write access for this handle.
    const std::uint16_t shared = NlOpenShared(call, main.text("ro.txt"), 0x0102, 0x20, 0x0100);
    ASSERT_NE(shared, 0xFFFF);
    // The share given by the caller takes the place of the default: access 2 plus 0x20 gives 0x22.
    EXPECT_EQ(host->lastOpen.mode, 0x22);
    EXPECT_TRUE(readOnly("ro.txt"));
    // The new file is read-only, yet the handle that created it can still write. The attribute
    // stops later opens for writing, not this one.
    EXPECT_EQ(NlWrite(call, shared, main.text("w"), 1), 1);
    EXPECT_NE(open(other, "ro.txt", 0x0000), 0xFFFF);  // reading is not denied
    EXPECT_EQ(open(other, "ro.txt", 0x0001), 0xFFFF);  // writing is, and the file is read-only
    // Append: the handle stands at the end; writes land there.
    const std::uint16_t appended = NlOpen(call, main.text("exists.txt"), 0x0009, 0);
    EXPECT_EQ(NlTell(call, appended), 10u);
    EXPECT_EQ(NlWrite(call, appended, main.text("ab"), 2), 2);
    EXPECT_EQ(contents("exists.txt"), "0123456789ab");
    // NlCreate replaces.
    const std::uint16_t created = NlCreate(call, main.text("exists.txt"), 0);
    EXPECT_EQ(host->lastOpen.flags, 0x12);
    EXPECT_EQ(host->lastOpen.mode, 0x42);
    EXPECT_EQ(contents("exists.txt"), "");
    for (std::uint16_t h : {made, shared, appended, created}) EXPECT_EQ(NlClose(call, h), 0);
}

// Calls go through the ordinals, so the passing of arguments and the result registers are tested
// too: 16-bit results come back in AX, and 32-bit positions in DX:AX.
TEST_F(FileRoutines, ReadsWritesAndMovesByOrdinal) {
    dir.write("data.txt", "abcdefghij");
    const std::uint16_t h = open(main, "data.txt", 0x0002);
    FarPtr buffer = main.bytes(16);
    // Origin 2 counts from the end, so -4 in a file of 10 bytes lands on 6. The read of 16 that
    // follows gets just the 4 bytes left.
    EXPECT_EQ(main.thread->call(main.library, 41, {h, -4, 2}).regs.dxax(), 6u);
    EXPECT_EQ(main.thread->call(main.library, 54, {h, buffer, 16}).regs.ax, 4);
    EXPECT_EQ(main.read(buffer, 4), "ghij");
    EXPECT_EQ(main.thread->call(main.library, 54, {h, buffer, 16}).regs.ax, 0);  // the end
    EXPECT_EQ(main.thread->call(main.library, 86, {h}).regs.dxax(), 10u);
    EXPECT_EQ(main.thread->call(main.library, 41, {h, 2, 0}).regs.dxax(), 2u);
    EXPECT_EQ(main.thread->call(main.library, 92, {h, main.text("XY"), 2}).regs.ax, 2);
    EXPECT_EQ(contents("data.txt"), "abXYefghij");
    // Origin 0 with -1 would stand before the start of the file. The seek is refused with -1 in 32
    // bits.
    EXPECT_EQ(main.thread->call(main.library, 41, {h, -1, 0}).regs.dxax(), 0xFFFFFFFFu);
    EXPECT_EQ(lastError(), code::kNegativeSeek);
    EXPECT_EQ(main.thread->call(main.library, 12, {h}).regs.ax, 0);
    EXPECT_EQ(main.thread->call(main.library, 12, {h}).regs.ax, 0xFFFF);
    EXPECT_EQ(lastError(), code::kInvalidHandle);
}

// A create over a file whose bytes another handle holds locked would cut
// them away: refused with 33, the file whole.
TEST_F(FileRoutines, ACreateOverBytesAnotherHandleLocksIsRefusedAndKeepsThem) {
    dir.write("locked.txt", std::string(200, 'l'));
    const std::uint16_t holder = open(main, "locked.txt", 0x0002);
    ASSERT_EQ(main.thread->call(main.library, 39, {holder, 2, 150}).regs.ax, 0);  // bytes 0 to 149
    CallContext call = context();
    // The holder was opened by the same process, so a lock protects its bytes from other handles
    // of its own process as well. The capitals show that the name finds the file whatever its
    // case.
    EXPECT_EQ(NlCreate(call, main.text("LOCKED.TXT"), 0), 0xFFFF);
    EXPECT_EQ(lastError(), code::kLockViolation);
    EXPECT_EQ(contents("locked.txt"), std::string(200, 'l'));
}

// The clock is simulated, so the ten seconds of waiting are counted, not spent.
TEST_F(FileRoutines, ReadsRideOutALockForTenPausesOfTheClock) {
    dir.write("locked.txt", std::string(100, 'l'));
    auto other = spawn();
    const std::uint16_t holder = open(other, "locked.txt", 0x0002);
    ASSERT_EQ(other.thread->call(other.library, 39, {holder, 2, 50}).regs.ax, 0);  // bytes 0 to 49
    const std::uint16_t h = open(main, "locked.txt", 0x0002);
    CallContext call = context();
    FarPtr buffer = main.bytes(100);
    EXPECT_EQ(NlRead(call, h, buffer, 10), 0xFFFF);
    EXPECT_EQ(lastError(), code::kLockViolation);
    EXPECT_EQ(host->calls["HostRead"], 10);
    // Ten attempts make ten pauses of 1000 ms: the last failed attempt is followed by a pause too,
    // before the read gives up.
    EXPECT_EQ(clock->sleepCalls(), 10u);
    EXPECT_EQ(clock->sleptMilliseconds(), 10'000u);

    // A lock given up during the pauses: the read goes through.
    host->calls.clear();
    host->failing = "HostRead";
    host->failCode = code::kLockViolation;
    host->failTimes = 3;
    // Position 60 lies beyond the locked bytes 0 to 49, so the three injected refusals are the
    // only ones the read meets. The fourth attempt gets the 40 bytes from 60 to the end, and the
    // clock's count rises from 10 to 13.
    EXPECT_EQ(NlSeek(call, h, 60, 0), 60u);
    EXPECT_EQ(NlRead(call, h, buffer, 100), 40);
    EXPECT_EQ(host->calls["HostRead"], 4);
    EXPECT_EQ(clock->sleepCalls(), 13u);
    // Any other refusal ends the read at once.
    host->failCode = code::kAccessDenied;
    host->failTimes = 1;
    EXPECT_EQ(NlRead(call, h, buffer, 1), 0xFFFF);
    EXPECT_EQ(lastError(), code::kAccessDenied);
    EXPECT_EQ(clock->sleepCalls(), 13u);
}

// Modes 1 and 3 try ten times, modes 2 and 4 once. Every refused attempt is followed by a pause,
// single attempts included.
TEST_F(FileRoutines, LockModesMakeTheirAttemptsAndPauses) {
    dir.write("locked.txt", std::string(100, 'l'));
    auto other = spawn();
    const std::uint16_t holder = open(other, "locked.txt", 0x0002);
    ASSERT_EQ(other.thread->call(other.library, 39, {holder, 4, 50}).regs.ax, 0);
    const std::uint16_t h = open(main, "locked.txt", 0x0002);
    CallContext call = context();
    struct Case {
        std::uint16_t mode;
        int attempts;
    };
    std::uint64_t pauses = 0;
    for (Case c : {Case{1, 10}, Case{2, 1}, Case{3, 10}, Case{4, 1}}) {
        host->calls.clear();
        EXPECT_EQ(NlLockRange(call, h, c.mode, 10), 0xFFFF) << "mode " << c.mode;
        EXPECT_EQ(lastError(), code::kLockViolation);
        EXPECT_EQ(host->calls["HostLockRange"], c.attempts) << "mode " << c.mode;
        // The clock's count is never reset, so the expected total runs on: 10, 11, 21, 22.
        pauses += c.attempts;
        EXPECT_EQ(clock->sleepCalls(), pauses) << "mode " << c.mode;
    }
    for (std::uint16_t mode : {5, 0xFFFF}) {
        host->calls.clear();
        main.instance->lastHostError = 0xBEEF;
        EXPECT_EQ(NlLockRange(call, h, mode, 10), 0xFFFF);
        // An unknown mode is turned away before any host call, even the one that asks for the file
        // position, and leaves the last error alone.
        EXPECT_TRUE(host->calls.empty()) << "mode " << mode;
        EXPECT_EQ(lastError(), 0xBEEF);
    }
    // The range starts at the file pointer.
    EXPECT_EQ(NlSeek(call, h, 50, 0), 50u);
    EXPECT_EQ(NlLockRange(call, h, 2, 10), 0);
    EXPECT_EQ(other.thread->call(other.library, 41, {holder, 55, 0}).regs.dxax(), 55u);
    EXPECT_EQ(other.thread->call(other.library, 54, {holder, other.bytes(1), 1}).regs.ax, 0xFFFF);
    // Unlocking also takes its range from the file pointer, so this works only because locking
    // left the pointer at 50. The second unlock finds no such lock and fails.
    EXPECT_EQ(NlLockRange(call, h, 0, 10), 0);  // unlocked again
    EXPECT_EQ(NlLockRange(call, h, 0, 10), 0xFFFF);
    EXPECT_EQ(lastError(), code::kNotLocked);
    EXPECT_EQ(other.thread->call(other.library, 54, {holder, other.bytes(1), 1}).regs.ax, 1);
    // A handle whose position cannot be had fails at NlTell, recorded.
    EXPECT_EQ(NlLockRange(call, 77, 2, 10), 0xFFFF);
    EXPECT_EQ(lastError(), code::kInvalidHandle);
}

// Files are reached by name here, and the routines return their results in 32 bits: 0 for success,
// -1 for failure.
TEST_F(FileRoutines, AccessPermissionRenameAndDelete) {
    dir.write("rw.txt", "rw");
    dir.write("ro.txt", "ro");
    fs::permissions(dir.path() / "ro.txt", fs::perms::owner_read);
    CallContext call = context();
    struct Access {
        const char* name;
        std::uint16_t mode;
        std::uint32_t result;
    };
    // Bit 2 of the mode asks for writing, so 2 and 6 fail on the read-only file, while 4 and 0
    // pass. Mode 0 still fails when the file is missing.
    for (Access a : {Access{"ro.txt", 2, 0xFFFFFFFF}, Access{"ro.txt", 6, 0xFFFFFFFF}, Access{"ro.txt", 4, 0},
                     Access{"ro.txt", 0, 0}, Access{"rw.txt", 2, 0}, Access{"none.txt", 0, 0xFFFFFFFF}})
        EXPECT_EQ(NlCheckAccess(call, main.text(a.name), a.mode), a.result) << a.name << " mode " << a.mode;

    // Hidden and archive survive both changes of the read-only bit.
    ASSERT_EQ(main.thread->HostSetAttributes(main.text("ro.txt"), 0x23, 0), 0);
    auto attributes = [&] {
        FarPtr out = main.bytes(2);
        EXPECT_EQ(main.thread->HostQueryAttributes(main.text("ro.txt"), out, 0), 0);
        return main.word(out);
    };
    // Permission 0x0180 contains the write bit 0x0080, which clears read-only: 0x23 becomes 0x22.
    // Permission 0x0100 lacks it and sets the bit again.
    EXPECT_EQ(NlSetPermission(call, main.text("ro.txt"), 0x0180), 0u);
    EXPECT_EQ(attributes(), 0x22);
    EXPECT_EQ(NlCheckAccess(call, main.text("ro.txt"), 2), 0u);
    EXPECT_EQ(NlSetPermission(call, main.text("RO.TXT"), 0x0100), 0u);
    EXPECT_EQ(attributes(), 0x23);
    EXPECT_EQ(NlSetPermission(call, main.text("none.txt"), 0x0100), 0xFFFFFFFFu);

    main.instance->lastHostError = 0xBEEF;
    EXPECT_EQ(NlRename(call, main.text("rw.txt"), main.text("moved.txt")), 0u);
    EXPECT_EQ(NlRename(call, main.text("rw.txt"), main.text("moved2.txt")), 0xFFFFFFFFu);
    EXPECT_EQ(main.thread->call(main.library, 56, {main.text("MOVED.TXT")}).regs.dxax(), 0u);
    // The call before has already removed the file, so this one must fail.
    EXPECT_EQ(main.thread->call(main.library, 90, {main.text("moved.txt")}).regs.dxax(), 0xFFFFFFFFu);
    EXPECT_EQ(lastError(), 0xBEEF);  // plain failures record nothing
    EXPECT_FALSE(fs::exists(dir.path() / "rw.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "moved.txt"));
}

TEST_F(FileRoutines, TextAttributesAreListedAndStoredOnTheFile) {
    if (!dir.keepsUserAttributes()) GTEST_SKIP() << "the file system keeps no user extended attributes";
    dir.write("tagged.txt", "");
    const std::uint16_t h = open(main, "tagged.txt", 0x0002);
    CallContext call = context();
    EXPECT_EQ(NlWriteTextAttribute(call, h, main.text("ABCDE"), main.text("xyz")), 0);
    // The first four bytes hold the size of the whole list, 22. Then come a zero byte, the name
    // length 5 without its closing zero, and the value length 8 in two bytes. The value is the
    // type word 0xFFFD, the text length 4 and the text; unlike the name's, this length counts the
    // closing zero.
    const std::vector<std::uint8_t> list = {22, 0, 0, 0, 0, 5, 8, 0, 'A', 'B', 'C', 'D', 'E', 0,
                                            0xFD, 0xFF, 4, 0, 'x', 'y', 'z', 0};
    EXPECT_EQ(host->lastAttributeList, list);
    char value[16] = {};
    const std::string file = (dir.path() / "tagged.txt").string();
    // On disk the attribute holds the 8-byte value alone, without the list's header or the name.
    ASSERT_EQ(::getxattr(file.c_str(), "user.ABCDE", value, sizeof value), 8);
    EXPECT_EQ(std::string(value, 8), std::string("\xFD\xFF\x04\0xyz\0", 8));

    // Name and text of 78 characters fill the area exactly; one more is refused.
    EXPECT_EQ(NlWriteTextAttribute(call, h, main.text(std::string(40, 'N')), main.text(std::string(38, 't'))), 0);
    EXPECT_EQ(host->lastAttributeList.size(), 92u);
    host->calls.clear();
    EXPECT_EQ(NlWriteTextAttribute(call, h, main.text(std::string(40, 'M')), main.text(std::string(39, 't'))),
              code::kBufferOverflow);
    // The size is checked before the host is called, so no shortened attribute reaches the file.
    EXPECT_EQ(host->calls["HostSetExtendedAttributes"], 0);
    EXPECT_EQ(::getxattr(file.c_str(), ("user." + std::string(40, 'M')).c_str(), value, sizeof value), -1);
    // The host's refusal comes back as it was.
    EXPECT_EQ(NlWriteTextAttribute(call, 99, main.text("A"), main.text("b")), code::kInvalidHandle);
}

class NoSetEaRoutines : public FileRoutines {
protected:
    // The variable is present with an empty value, because its presence alone must switch the
    // attributes off.
    std::vector<std::string> environment() const override { return {"NO_SET_EA="}; }
};

TEST_F(NoSetEaRoutines, WithTheVariableSetEvenEmptyNoAttributeIsWritten) {
    if (!dir.keepsUserAttributes()) GTEST_SKIP() << "the file system keeps no user extended attributes";
    dir.write("tagged.txt", "");
    const std::uint16_t h = open(main, "tagged.txt", 0x0002);
    CallContext call = context();
    // The skipped write still reports success, so a caller cannot tell it from a real one.
    EXPECT_EQ(NlWriteTextAttribute(call, h, main.text("ABCDE"), main.text("xyz")), 0);
    EXPECT_EQ(host->calls["HostSetExtendedAttributes"], 0);
    char value[16];
    EXPECT_EQ(::getxattr((dir.path() / "tagged.txt").c_str(), "user.ABCDE", value, sizeof value), -1);
}

TEST_F(FileRoutines, BadPointersFaultAndNothingIsDoneToAFile) {
    dir.write("data.txt", "abc");
    // A far pointer whose selector cannot be used, so touching it raises a protection fault.
    const FarPtr bad = FarPtr::make(0x0F0F, 0);
    const std::uint16_t h = open(main, "data.txt", 0x0002);
    const FarPtr name = main.text("made.txt");
    // The braced list makes all six calls, in order, before the loop checks the first outcome. The
    // file is then examined once for their combined effect.
    for (const auto& outcome :
         {main.thread->call(main.library, 52, {bad, 0x0102, 0}), main.thread->call(main.library, 92, {h, bad, 3}),
          main.thread->call(main.library, 54, {h, bad, 3}), main.thread->call(main.library, 57, {name, bad}),
          main.thread->call(main.library, 174, {h, main.text("N"), bad}),
          main.thread->call(main.library, 11, {bad, 0x0100})})
        EXPECT_EQ(outcome.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(contents("data.txt"), "abc");
    // Neither the faulted write nor the faulted read has moved the file pointer.
    EXPECT_EQ(main.thread->call(main.library, 86, {h}).regs.dxax(), 0u);
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "data.txt");
    // With exactly one entry in the directory, the name checked above is the whole listing: no
    // made.txt and no stray file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// Each recording routine records the host's code and returns its failure
// value; each plain-failure routine returns -1 in 32 bits and records nothing.
TEST_F(FileRoutines, InjectedFailuresAreRecordedOrNotByConvention) {
    dir.write("data.txt", "abc");
    const std::uint16_t h = open(main, "data.txt", 0x0002);
    CallContext call = context();
    const FarPtr name = main.text("data.txt");
    const FarPtr buffer = main.bytes(8);
    struct Case {
        const char* routine;
        // The host service made to fail, which need not be the first one the routine calls.
        // NlSetPermission has two rows, one for its query and one for the change that follows.
        const char* service;
        std::function<std::uint32_t()> run;
        std::uint32_t failure;
        bool records;
    };
    // The order of the rows matters little because the injected failures leave things as they
    // were: h survives the NlClose row, and NlLockRange further down still needs it to find the
    // position.
    const Case cases[] = {
        {"NlOpenShared", "HostOpen", [&] { return NlOpenShared(call, name, 2, 0x40, 0); }, 0xFFFF, true},
        {"NlOpen", "HostOpen", [&] { return NlOpen(call, name, 2, 0); }, 0xFFFF, true},
        {"NlCreate", "HostOpen", [&] { return NlCreate(call, name, 0); }, 0xFFFF, true},
        {"NlClose", "HostClose", [&] { return NlClose(call, h); }, 0xFFFF, true},
        {"NlRead", "HostRead", [&] { return NlRead(call, h, buffer, 8); }, 0xFFFF, true},
        {"NlWrite", "HostWrite", [&] { return NlWrite(call, h, buffer, 1); }, 0xFFFF, true},
        {"NlSeek", "HostMoveFilePointer", [&] { return NlSeek(call, h, 0, 0); }, 0xFFFFFFFF, true},
        {"NlTell", "HostMoveFilePointer", [&] { return NlTell(call, h); }, 0xFFFFFFFF, true},
        {"NlLockRange", "HostLockRange", [&] { return NlLockRange(call, h, 2, 1); }, 0xFFFF, true},
        {"NlCheckAccess", "HostQueryAttributes", [&] { return NlCheckAccess(call, name, 0); }, 0xFFFFFFFF, false},
        {"NlSetPermission", "HostQueryAttributes", [&] { return NlSetPermission(call, name, 0x80); }, 0xFFFFFFFF, false},
        {"NlSetPermission", "HostSetAttributes", [&] { return NlSetPermission(call, name, 0x80); }, 0xFFFFFFFF, false},
        {"NlRename", "HostRename", [&] { return NlRename(call, name, name); }, 0xFFFFFFFF, false},
        {"NlDelete", "HostDelete", [&] { return NlDelete(call, name); }, 0xFFFFFFFF, false},
    };
    std::uint16_t injected = 0x4000;
    for (const Case& c : cases) {
        host->failing = c.service;
        // Each row gets a code of its own, from 0x4001 up, so a recorded error cannot be mistaken
        // for one left by an earlier row.
        host->failCode = ++injected;
        // A count this large makes the service fail on every call the routine could make, repeated
        // attempts included.
        host->failTimes = 1 << 30;
        main.instance->lastHostError = 0xBEEF;
        EXPECT_EQ(c.run(), c.failure) << c.routine << " failing " << c.service;
        EXPECT_EQ(lastError(), c.records ? injected : 0xBEEF) << c.routine << " failing " << c.service;
    }
    host->failing = "HostSetExtendedAttributes";
    host->failCode = 0x4321;
    main.instance->lastHostError = 0xBEEF;
    // This routine fits neither convention of the table, so it is tested apart: the host's code is
    // itself the return value.
    EXPECT_EQ(NlWriteTextAttribute(call, h, main.text("N"), main.text("v")), 0x4321);
    EXPECT_EQ(lastError(), code::kEnvVarNotFound);  // left by the look-up of NO_SET_EA
}

}  // namespace
}  // namespace qrx::test
