/*
 * Checks how a process finds message files by name and remembers the outcome, found or missing, in
 * a table of ten entries. A look-up puts the name in the process's memory and runs through a host
 * that counts searches and opens before passing them on. The tests then compare those counts, the
 * handles and the table's entry count to tell a remembered answer from a fresh one. The last tests
 * cover the boot drive letter, which replaces a leading question mark and is kept per process. A
 * process must be booted before the counting host is made, since the host wraps its thread.
 */
#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "messages/messages.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"
#include "tests/support/message_files.h"

namespace qrx {
namespace {

// Counts the searches and opens that reach the kernel.
class CountingHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    // Raised before the call is passed on, so searches and opens that fail count as well.
    int searches = 0, opens = 0, globalInfo = 0;
    // Hold the values of the latest open; each open overwrites them.
    std::uint16_t openFlags = 0, openMode = 0;
    std::uint16_t HostQueryGlobalInfo(FarPtr g, FarPtr l) override {
        ++globalInfo;
        return HostDecorator::HostQueryGlobalInfo(g, l);
    }
    std::uint16_t HostFindFileOnPath(std::uint16_t c, FarPtr p, FarPtr n, FarPtr b, std::uint16_t l) override {
        ++searches;
        return HostDecorator::HostFindFileOnPath(c, p, n, b, l);
    }
    std::uint16_t HostOpen(FarPtr p, FarPtr h, FarPtr a, std::uint32_t s, std::uint16_t at, std::uint16_t f,
                           std::uint16_t m, std::uint32_t r) override {
        ++opens;
        openFlags = f;
        openMode = m;
        return HostDecorator::HostOpen(p, h, a, s, at, f, m, r);
    }
};

class FileCacheTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        boot({"DPATH=C:\\MSG;C:\\MORE"});
        host = std::make_unique<CountingHost>(*main.thread);
    }

    // A remembered miss also has cached set, so cached says that the table holds the name, not
    // that the file exists.
    struct Found {
        std::uint16_t rc, handle, cached;
    };
    // Looks the name up in the main process unless another is given. Only the main process goes
    // through the counting host; calls made for another one leave the counters alone.
    Found find(const std::string& name, test::LoadedProcess* p = nullptr) {
        p = p ? p : &main;
        // The cast gives both branches the common type Host; a CountingHost and a thread have no
        // other type to meet in here.
        Host& via = p == &main ? static_cast<Host&>(*host) : *p->thread;
        CallContext call(via, *p->instance, p->thread->stackPointer());
        const MessageFileLookup found = FindMessageFile(call, p->text(name));
        return {found.result, found.handle, found.cached};
    }

    std::unique_ptr<CountingHost> host;
    const std::string file = test::messageFile("QRX", 1, false, {"Ehello\r\n"});
};

TEST_F(FileCacheTest, NamesDifferingOnlyInCaseShareOneEntryAndHandle) {
    dir.write("MSG/QRX.MSG", file);
    // The three look-ups run from left to right: the first fills an entry, the second is served by
    // it, and the third opens the same file again under its full path.
    Found a = find("QRX.MSG"), b = find("qrx.msg"), c = find("C:\\MSG\\QRX.MSG");
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.cached, 1);
    EXPECT_EQ(b.handle, a.handle);
    EXPECT_EQ(host->opens, 2);  // the full path is a name of its own
    EXPECT_NE(c.handle, a.handle);
    EXPECT_EQ(main.instance->messages.cache.count, 2);
}

TEST_F(FileCacheTest, TheCurrentDirectoryComesBeforeDpathAndDpathBeforeTheBootRoot) {
    dir.write("WORK/A.MSG", "work");
    dir.write("MSG/A.MSG", "dpth");
    dir.write("MORE/B.MSG", "dpth");
    dir.write("B.MSG", "root");
    dir.write("C.MSG", "root");
    main.process->setCurrentDirectory("C:\\WORK");
    // One search covers the current directory and DPATH, and a second one the boot root. A.MSG
    // lies in WORK and MSG, B.MSG in MORE and the root, so the four bytes read tell which copy
    // won; C.MSG lies in the root alone and needs both searches.
    struct { const char* name; const char* from; int searches; } cases[] = {
        {"A.MSG", "work", 1}, {"B.MSG", "dpth", 1}, {"C.MSG", "root", 2}};
    for (const auto& c : cases) {
        int before = host->searches;
        Found f = find(c.name);
        ASSERT_EQ(f.rc, 0) << c.name;
        EXPECT_EQ(host->searches - before, c.searches) << c.name;
        FarPtr bytes = main.bytes(4), count = main.bytes(2);
        ASSERT_EQ(main.thread->HostRead(f.handle, bytes, 4, count), 0);
        EXPECT_EQ(main.read(bytes, 4), c.from) << c.name;
    }
}

TEST_F(FileCacheTest, AMissingNameIsRememberedWithTheBootRootSearchsCode) {
    // Both searches fail, hence the count of 2 below. The later look-up in lower case is answered
    // from the entry, so the count stays at 2 even though the file now exists.
    Found first = find("NONE.MSG");
    EXPECT_EQ(first.rc, code::kFileNotFound);
    EXPECT_EQ(first.cached, 1);
    EXPECT_EQ(first.handle, 0);  // no handle without an open
    EXPECT_EQ(host->searches, 2);
    dir.write("NONE.MSG", file);  // appearing later changes nothing
    EXPECT_EQ(find("none.msg").rc, code::kFileNotFound);
    EXPECT_EQ(host->searches, 2);
}

TEST_F(FileCacheTest, NamesWithADriveOrDirectoryAreOpenedWithoutSearch) {
    dir.write("QRX.MSG", file);
    dir.write("SUB/QRX.MSG", file);
    // A drive without a directory, either kind of slash, and a full path all skip the search.
    for (const char* name : {"C:QRX.MSG", "sub/QRX.MSG", "SUB\\QRX.MSG", "C:\\QRX.MSG"})
        EXPECT_EQ(find(name).rc, 0) << name;
    EXPECT_EQ(host->searches, 0);
    // A file missing from an existing directory and a missing directory keep separate codes.
    EXPECT_EQ(find("sub/NONE.MSG").rc, code::kFileNotFound);
    EXPECT_EQ(find("NODIR/QRX.MSG").rc, code::kPathNotFound);
}

TEST_F(FileCacheTest, TheEleventhNameIsOpenedAnewOnEachCall) {
    for (int i = 0; i < 11; ++i) dir.write("F" + std::to_string(i) + ".MSG", file);
    // Ten names take the ten entries; the opens they cost are left out of the count by reading it
    // afterwards.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(find("F" + std::to_string(i) + ".MSG").cached, 1);
    int opens = host->opens;
    Found a = find("F10.MSG"), b = find("F10.MSG");
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.cached, 0);
    EXPECT_EQ(b.cached, 0);
    EXPECT_EQ(host->opens, opens + 2);
    EXPECT_EQ(main.instance->messages.cache.count, 10);
    // A handle that was not remembered belongs to the caller, who has to close it. Remembered
    // handles stay with the table.
    main.thread->HostClose(a.handle);
    main.thread->HostClose(b.handle);
}

TEST_F(FileCacheTest, ANameIsServedOnlyByTheEntrySpelledExactlyAsIt) {
    // Ten names of lengths around the compare's steps, each starting with
    // a letter of its own, fill the table; a name one byte away from an entry (its first, a middle or its last
    // byte changed, one byte shorter or longer) is not served by it.
    auto nameOf = [](std::size_t length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + (length + i) % 26);
        return name;
    };
    const std::size_t lengths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 24};
    std::vector<std::uint16_t> handles;
    for (std::size_t length : lengths) {
        dir.write(nameOf(length), file);
        Found f = find(nameOf(length));
        ASSERT_EQ(f.rc, 0) << length;
        ASSERT_EQ(f.cached, 1) << length;
        handles.push_back(f.handle);
    }
    for (std::size_t k = 0; k < std::size(lengths); ++k) {
        const std::string name = nameOf(lengths[k]);
        Found same = find(name);
        EXPECT_EQ(same.cached, 1) << name;
        EXPECT_EQ(same.handle, handles[k]) << name;
        // For the one-letter name the shortened form is empty, and the loop below skips it.
        std::vector<std::string> others = {name.substr(0, name.size() - 1), name + "Z"};
        for (std::size_t at : {std::size_t{0}, name.size() / 2, name.size() - 1}) {
            std::string other = name;
            // The generated names consist of letters, so '#' always makes a real change.
            other[at] = '#';
            others.push_back(other);
        }
        for (const std::string& other : others) {
            if (other.empty()) continue;
            Found f = find(other);
            EXPECT_EQ(f.rc, code::kFileNotFound) << name << " / " << other;
            // The table is already full, so these misses cannot take an entry and disturb the
            // names still to be checked.
            EXPECT_EQ(f.cached, 0) << name << " / " << other;
        }
    }
}

TEST_F(FileCacheTest, NamesTooLongForTheTableAreNeverRememberedNorConfused) {
    // Two names that agree in their first 259 characters.
    std::string stem(259, 'A');
    // At 260 characters neither name is stored, so each costs its own two searches, 4 together. A
    // table that cut names at 259 would take the second for the first.
    Found a = find(stem + "1"), b = find(stem + "2");
    EXPECT_EQ(a.cached, 0);
    EXPECT_EQ(b.cached, 0);
    EXPECT_EQ(main.instance->messages.cache.count, 0);
    EXPECT_EQ(host->searches, 4);
    // One of 259 characters fits.
    EXPECT_EQ(find(stem).cached, 1);
}

TEST_F(FileCacheTest, TwoProcessesKeepTheirOwnTables) {
    dir.write("MSG/QRX.MSG", file);
    auto other = spawn({"DPATH=C:\\NOWHERE"});
    EXPECT_EQ(find("QRX.MSG").rc, 0);
    EXPECT_EQ(find("QRX.MSG", &other).rc, code::kFileNotFound);
    // Asked again after the other process missed the same name: that miss must not replace this
    // process's entry. The other table counts 1 because it remembers its miss.
    EXPECT_EQ(find("QRX.MSG").rc, 0);
    EXPECT_EQ(other.instance->messages.cache.count, 1);
}

TEST_F(FileCacheTest, FilesAreOpenedIfTheyExistReadOnlySharedAndNotInherited) {
    dir.write("MSG/QRX.MSG", file);
    // A single look-up makes the recorded flags and mode those of this file's open.
    ASSERT_EQ(find("QRX.MSG").rc, 0);
    EXPECT_EQ(host->openFlags, 0x0001);
    EXPECT_EQ(host->openMode, 0x00C0);
}

TEST_F(FileCacheTest, OnlyTheLettersAToZAreFoldedWhenNamesAreCompared) {
    // Each pair differs by 32 in one byte, as an upper- and lower-case
    // letter do; only the first pair is one name.
    struct { const char* a; const char* b; bool same; } cases[] = {
        {"MIXED.MSG", "mixed.msg", true},  {"X[.MSG", "X{.MSG", false}, {"X@.MSG", "X`.MSG", false},
        {"X^.MSG", "X~.MSG", false},       {"X\xC4.MSG", "X\xE4.MSG", false},
    };
    // None of these files exists, but misses are remembered too. The pairs add 1 + 2 + 2 + 2 + 2 =
    // 9 entries, which stays below ten, so a full table cannot hide a name.
    for (const auto& c : cases) {
        const int before = main.instance->messages.cache.count;
        find(c.a);
        find(c.b);
        EXPECT_EQ(main.instance->messages.cache.count - before, c.same ? 1 : 2) << c.a << " / " << c.b;
    }
}

TEST_F(FileCacheTest, TheBootDriveIsAskedForOncePerProcess) {
    // Each missing name goes on to the boot root, 2 searches apiece, and so needs the drive letter
    // twice.
    for (const char* name : {"ONE.MSG", "TWO.MSG"}) EXPECT_EQ(find(name).rc, code::kFileNotFound);
    EXPECT_EQ(host->searches, 4);
    // Every later substitution, by the library or another module, uses the
    // letter already known.
    for (int i = 0; i < 3; ++i) {
        // The text is made anew on each pass because the substitution overwrites the question mark
        // in place.
        FarPtr path = main.text("?:\\X");
        CallContext call(*host, *main.instance, main.thread->stackPointer());
        NlResolveBootDrive(call, path);
        EXPECT_EQ(main.readString(path), "C:\\X");
    }
    EXPECT_EQ(host->globalInfo, 1);
}

TEST_F(FileCacheTest, TheBootRootIsTheRootOfTheBootDriveNotOfC) {
    test::TempDir boot;
    boot.write("ONLY.MSG", "boot");
    dir.write("ELSE.MSG", "on c");
    zephos::KernelConfig config;
    config.drives = {{'C', dir.path()}, {'D', boot.path()}};
    config.bootDrive = 'D';
    // The local directory named boot hides the fixture's method, so the call needs this->.
    this->boot({}, config);
    // SetUp's host wraps a thread of the first boot, so a new one has to be made for the new main
    // thread.
    host = std::make_unique<CountingHost>(*main.thread);
    Found f = find("ONLY.MSG");
    ASSERT_EQ(f.rc, 0);
    FarPtr bytes = main.bytes(4), count = main.bytes(2);
    ASSERT_EQ(main.thread->HostRead(f.handle, bytes, 4, count), 0);
    EXPECT_EQ(main.read(bytes, 4), "boot");
    // With the process working on D: too, the root of C: is never searched.
    main.process->setCurrentDirectory("D:\\");
    EXPECT_EQ(find("ELSE.MSG").rc, code::kFileNotFound);
}

// Has no SetUp: each test boots with a drive configuration of its own.
class BootDriveTest : public test::LibraryFixture {
protected:
    // Calls the library by ordinal 181, as a 16-bit program would. The far pointer comes back in
    // DX:AX and must equal the one passed in, so the result is read from the caller's own text.
    std::string resolve(const std::string& path, test::LoadedProcess& p) {
        FarPtr at = p.text(path);
        CallOutcome r = p.thread->call(p.library, 181, {at});
        EXPECT_TRUE(r.returned());
        EXPECT_EQ(FarPtr::make(r.regs.dx, r.regs.ax), at);
        return p.readString(at);
    }
};

TEST_F(BootDriveTest, OnlyALeadingQuestionMarkBecomesTheBootDriveLetter) {
    zephos::KernelConfig config;
    // Both drives can share a directory because no file is opened here.
    config.drives = {{'C', dir.path()}, {'D', dir.path()}};
    config.bootDrive = 'C';
    boot({}, config);
    struct { const char* in; const char* out; } cases[] = {
        {"?:\\QRX.MSG", "C:\\QRX.MSG"}, {"D:\\X", "D:\\X"}, {"??", "C?"}, {"", ""}, {"a?", "a?"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.in, main), c.out) << c.in;
    EXPECT_EQ(main.instance->messages.bootDriveLetter.load(), 'C');
}

TEST_F(BootDriveTest, TheLetterComesFromTheGlobalInfoSegmentOncePerProcess) {
    zephos::KernelConfig config;
    config.drives = {{'C', dir.path()}, {'E', dir.path()}};
    config.bootDrive = 'E';
    boot({}, config);
    EXPECT_EQ(resolve("?:\\", main), "E:\\");
    auto other = spawn();
    // 0 means that this process has not needed the letter yet; what the first process learned does
    // not reach it. The next call then works on a lone "?", with no colon behind it.
    EXPECT_EQ(other.instance->messages.bootDriveLetter.load(), 0);
    EXPECT_EQ(resolve("?", other), "E");
}

}  // namespace
}  // namespace qrx
