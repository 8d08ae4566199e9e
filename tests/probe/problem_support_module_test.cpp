// The real problem-support module, QRXPSI16.so, loaded by the kernel from
// its module path and called through its entry ordinal 1 with requests
// laid out by hand.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "frame/far_access.h"
#include "modules/qrxpsi16/problem_log.h"
#include "request/request_layout.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

using namespace probe_request;
using Json = nlohmann::json;

// Parses the log one line at a time. Json::parse throws on a line that is not whole JSON, so two
// reports run together or a cut-off one fail the calling test here. A log that does not exist
// gives an empty vector, so callers check the size or the report's result before they index.
std::vector<Json> readLog(const std::filesystem::path& log) {
    std::vector<Json> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
}

// Tests call entryOf for the module's entry point, request for a record table in the same
// process's memory, and then report with both. The pointers belong to the process they were made
// for, so a test with a second process builds its own pair there.
class ProblemSupportModuleTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        zephos::KernelConfig config;
        config.modulePath = {QRX_MODULE_DIR};
        boot({std::string(kLogVariable)}, std::move(config));
    }
    // The process names its log by a Zephos path on drive C:, the test's directory.
    static constexpr std::string_view kLogVariable = "QRX_PROBLEM_LOG=C:\\logs\\problems.jsonl";
    // The Linux view of the same file: C:\logs\problems.jsonl for the process is
    // logs/problems.jsonl under the test's directory here.
    std::filesystem::path log() const { return dir.path() / "logs" / "problems.jsonl"; }

    // Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
    // gtest assertion. After a failed load it therefore carries on, and the first failure printed
    // is the one that matters.
    FarPtr entryOf(const test::LoadedProcess& p) {
        // The out-parameters live in the process's own memory: two bytes for the module handle,
        // four for a far pointer, and 80 for the failing name, which must match the length passed
        // to HostLoadLibrary.
        FarPtr name = p.text("QRXPSI16"), handle = p.bytes(2), entry = p.bytes(4), failing = p.bytes(80);
        EXPECT_EQ(p.thread->HostLoadLibrary(failing, 80, name, handle), 0) << "QRXPSI16.so not in " << QRX_MODULE_DIR;
        // The entry is asked for by ordinal: selector 0 with the ordinal, 1, in the offset, in
        // place of a pointer to a name.
        EXPECT_EQ(p.thread->HostResolveEntry(p.word(handle), FarPtr::make(0, 1), entry), 0);
        return readFar(p.process->segments(), entry);
    }

    // A request with an originator and a message record whose file name
    // lies in the request, one readable insertion and one that is not.
    FarPtr request(const test::LoadedProcess& p) {
        const Memory& m = p.process->segments();
        FarPtr r = p.bytes(kSize);
        writeFar(m, r + slot(kSlotOriginator), p.text("DUMPFMT"));
        writeFar(m, r + slot(kSlotRequestTag), p.text("PXQRX"));
        writeFar(m, r + slot(kSlotMg), r + kMgRecord);
        writeWord(m, r + kMgRecord + kTag, tag('M', 'G'));
        writeFar(m, r + kMgRecord + kMgFileName, r + kMessageFileName);
        writeText(m, r + kMessageFileName, "QRX.MSG");
        writeWord(m, r + kMgRecord + kMgNumber, 12);
        writeByte(m, r + kMgRecord + kMgType, 'E');
        // The count must agree with the pointers stored from kMgInserts on, four bytes apart: a
        // readable text first, then 7FF7:0010, which leads to no readable text.
        writeByte(m, r + kMgRecord + kMgInsertCount, 2);
        writeFar(m, r + kMgRecord + kMgInserts, p.text("CONSOLE.LOG"));
        writeFar(m, r + kMgRecord + kMgInserts + 4, FarPtr::make(0x7FF7, 0x10));
        writeFar(m, r + slot(kSlotEr), r + kErRecord);
        writeWord(m, r + kErRecord + kTag, tag('E', 'R'));
        writeFar(m, r + kErRecord + kErDataAddress, r + kDataRecord);
        writeWord(m, r + kDataRecord + kDataLength, 3);
        // The escape ends at Z, which is no hex digit, so the three bytes are 61 01 5A and fill
        // the length of 3 set above.
        writeText(m, r + kDataRecord + kDataBytes, "a\x01Z");
        // The module takes the record table, not the start of the request. A test that wants to
        // change a record afterwards has to step back by kRecordTable first.
        return r + kRecordTable;
    }

    // The module answers with 32 bits in DX:AX. They are read as signed so that failures show as
    // negative numbers: FFFF:FFFE is -2. A call that faults is reported with its fault text, and
    // the value returned then means nothing.
    std::int32_t report(const test::LoadedProcess& p, FarPtr entry, FarPtr table, FarPtr probeData = {}) {
        CallOutcome r = p.thread->callFar(entry, {table, probeData});
        EXPECT_TRUE(r.returned()) << r.faultText();
        return static_cast<std::int32_t>(r.regs.dxax());
    }
};

TEST_F(ProblemSupportModuleTest, EachReportIsOneLineWithARisingNumberAndWhatTheRecordsHeld) {
    FarPtr entry = entryOf(main), table = request(main);
    EXPECT_EQ(report(main, entry, table, FarPtr::make(0x1234, 0x5678)), 1);
    EXPECT_EQ(report(main, entry, table), 2);

    auto lines = readLog(log());
    // Fatal, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    const Json& first = lines[0];
    EXPECT_EQ(first["number"], 1);
    EXPECT_EQ(first["originator"], "DUMPFMT");
    EXPECT_EQ(first["requestTag"], "PXQRX");
    EXPECT_EQ(first["probeData"], "1234:5678");
    // The request leaves the GA and DS slots unset, and an absent record is logged as null. That
    // differs from a pointer that is set but cannot be read, which becomes an object with an
    // unreadable flag.
    EXPECT_TRUE(first["ga"].is_null());
    EXPECT_TRUE(first["ds"].is_null());
    EXPECT_EQ(first["message"]["number"], 12);
    EXPECT_EQ(first["message"]["type"], "E");
    EXPECT_EQ(first["message"]["file"], "QRX.MSG");
    EXPECT_EQ(first["message"]["inserts"][0], "CONSOLE.LOG");
    EXPECT_EQ(first["message"]["inserts"][1]["unreadable"], true) << "never followed blindly";
    EXPECT_EQ(first["message"]["inserts"][1]["address"], "7FF7:0010");
    EXPECT_EQ(first["er"]["data"]["length"], 3);
    EXPECT_EQ(first["er"]["data"]["hex"], "61015A");
    EXPECT_TRUE(first["er"]["ss"].is_null());
    EXPECT_EQ(lines[1]["number"], 2);
}

// A data record's bytes are logged to its length, the shortest included.
TEST_F(ProblemSupportModuleTest, ADataRecordOfAnyLengthLogsExactlyItsBytes) {
    const FarPtr entry = entryOf(main), table = request(main);
    // Adds the 16-bit negative of kRecordTable, which relies on the offset wrapping at 65536 to
    // land on the request's start in the same segment.
    const FarPtr start = table + static_cast<std::uint16_t>(-kRecordTable);
    struct Case {
        std::uint16_t length;
        const char* hex;
    };
    // The bytes 61 01 5A stay in memory throughout and just the length word changes, so each step
    // up adds two hex digits. Length 0 must give an empty string, not null or an unreadable mark.
    const Case cases[] = {{0, ""}, {1, "61"}, {2, "6101"}, {3, "61015A"}};
    for (const Case& c : cases) {
        writeWord(main.process->segments(), start + kDataRecord + kDataLength, c.length);
        ASSERT_GT(report(main, entry, table), 0);
        // Reports are appended, so the last line belongs to the call just made. The fatal check
        // above keeps back() from being used on an empty log.
        const Json line = readLog(log()).back();
        EXPECT_EQ(line["er"]["data"]["length"], c.length);
        EXPECT_EQ(line["er"]["data"]["hex"], c.hex) << c.length;
    }
}

TEST_F(ProblemSupportModuleTest, ADataRecordLogsItsKindAndOnlyTheItemsItCounts) {
    const Memory& m = main.process->segments();
    const FarPtr table = request(main);
    const FarPtr r = FarPtr::make(table.selector(), static_cast<std::uint16_t>(table.offset() - kRecordTable));
    // request leaves this slot empty, so the DS record is linked in here. It lies inside the
    // request's own block and needs no further memory.
    writeFar(m, r + slot(kSlotDs), r + kDsRecord);
    const FarPtr ds = r + kDsRecord;
    writeWord(m, ds + kTag, tag('D', 'S'));
    writeByte(m, ds + kDsKind, 'A');
    writeFar(m, ds + kDsKindAddress, FarPtr::make(0x7FF7, 0x0010));  // its high byte lies next to the count
    // With 7F as the neighbouring byte, a count read one byte too early would come out as 0x027F,
    // or 639 items, instead of 2.
    writeWord(m, ds + kDsItemCount, 2);
    // Each item gets its own values so that a wrong item size shows up: item 0 holds '1',
    // 1230:0100 and 4560:0200, item 1 holds '2', 1231:0100 and 4561:0200.
    for (std::uint16_t i = 0; i < 2; ++i) {
        const FarPtr item = ds + static_cast<std::uint16_t>(kDsItems + i * kDsItemSize);
        writeByte(m, item + kItemMark, static_cast<std::uint8_t>('1' + i));
        writeFar(m, item + kItemAddress1, FarPtr::make(0x1230 + i, 0x0100));
        writeFar(m, item + kItemAddress2, FarPtr::make(0x4560 + i, 0x0200));
    }
    ASSERT_EQ(report(main, entryOf(main), table), 1);
    const Json line = readLog(log()).at(0);
    EXPECT_EQ(line["ds"]["tag"], "DS");
    EXPECT_EQ(line["ds"]["kind"], "A");
    EXPECT_EQ(line["ds"]["kindAddress"], "7FF7:0010");
    EXPECT_EQ(line["ds"]["itemCount"], 2);
    ASSERT_EQ(line["ds"]["items"].size(), 2u);
    // A char compares with Json as a number, so the mark is expected in the log as 50, the code of
    // '2', whereas the kind above is expected as the string "A".
    EXPECT_EQ(line["ds"]["items"][1]["mark"], '2');
    EXPECT_EQ(line["ds"]["items"][1]["address1"], "1231:0100");
    EXPECT_EQ(line["ds"]["items"][1]["address2"], "4561:0200");
}

TEST_F(ProblemSupportModuleTest, UnreadableRecordsAndTextsAreLoggedAsSuchAndTheCallStillReturns) {
    FarPtr entry = entryOf(main), table = request(main);
    const Memory& m = main.process->segments();
    FarPtr start = table + static_cast<std::uint16_t>(-kRecordTable);
    // A message file name without a terminator in its segment, an
    // originator past its segment and a data record nowhere.
    FarPtr tail = main.bytes(4);
    writeText(m, tail, "ABCD");
    writeFar(m, start + kMgRecord + kMgFileName, tail);
    // Slots in the table are four bytes each, so this addresses from the table the same slot that
    // request filled through slot().
    writeFar(m, table + 4 * kSlotOriginator, tail + 4);
    writeFar(m, start + kErRecord + kErDataAddress, FarPtr::make(main.instance->codeSegment(), 0));
    // Unreadable parts do not make the report fail: it still gets its number, and each such part
    // is marked in its own place in the line.
    EXPECT_EQ(report(main, entry, table), 1);
    Json line = readLog(log()).at(0);
    EXPECT_EQ(line["message"]["file"]["unreadable"], true);
    EXPECT_EQ(line["originator"]["unreadable"], true);
    EXPECT_EQ(line["er"]["data"]["unreadable"], true);
}

TEST_F(ProblemSupportModuleTest, NumbersGoOnFromTheLogsLastReportAndNeverBecomeZeroOrMinusOne) {
    FarPtr entry = entryOf(main), table = request(main);
    struct Case { std::string existing; std::int32_t next; };
    // The next number is the last whole report's plus one, so 41 gives 42. After 2147483647 the
    // sum would not fit in 32 signed bits, and counting restarts at 1. From -5, plain counting
    // would pass through -1 and 0, so a negative number also leads to 1.
    const Case cases[] = {
        {"{\"number\":41}\n", 42},
        {"{\"number\":41}\nnot a report\n", 42},  // a damaged line is passed over
        {"{\"number\":41}\n{\"number\":2147483647}\n", 1},
        {"{\"number\":-5}\n", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        // Each case puts its own contents in the log, so the report written by the case before
        // does not count.
        dir.write("logs/problems.jsonl", c.existing);
        EXPECT_EQ(report(main, entry, table), c.next) << c.existing;
    }
}

TEST_F(ProblemSupportModuleTest, WithoutQrxProblemLogTheLogLiesUnderTheStateDirectory) {
    // This process is given no QRX_PROBLEM_LOG of its own. The test does not create state/qrx, so
    // the module has to make the missing directories before it can write.
    test::LoadedProcess p = spawn({"XDG_STATE_HOME=C:\\state"});
    EXPECT_EQ(report(p, entryOf(p), request(p)), 1);
    EXPECT_EQ(readLog(dir.path() / "state" / "qrx" / "problems.jsonl").size(), 1u);
}

TEST_F(ProblemSupportModuleTest, ALogThatCannotBeWrittenGivesMinusTwo) {
    // Writing a file into it is what makes "blocked" a directory; the log's name then points at
    // something that cannot be opened as a file.
    dir.write("blocked/x", "");
    test::LoadedProcess p = spawn({"QRX_PROBLEM_LOG=C:\\blocked"});  // a directory
    EXPECT_EQ(report(p, entryOf(p), request(p)), -2);
}

TEST_F(ProblemSupportModuleTest, TwoProcessesReportingAtOnceNeverInterleaveOrShareANumber) {
    constexpr int kEach = 40;
    test::LoadedProcess other = spawn({std::string(kLogVariable)});
    std::vector<test::LoadedProcess*> processes{&main, &other};
    std::vector<FarPtr> entries, tables;
    // Loading and building happen before any thread starts, so the threads do nothing but report.
    for (auto* p : processes) {
        entries.push_back(entryOf(*p));
        tables.push_back(request(*p));
    }
    std::vector<std::thread> runners;
    // The index is captured by value because the loop goes on changing it while the threads
    // already run.
    for (std::size_t i = 0; i < processes.size(); ++i)
        runners.emplace_back([&, i] {
            for (int k = 0; k < kEach; ++k) EXPECT_GT(report(*processes[i], entries[i], tables[i]), 0);
        });
    for (auto& r : runners) r.join();
    std::set<int> numbers;
    // Two lines mixed together would already fail to parse in readLog. The set drops duplicates,
    // so 80 distinct numbers from 1 to 80 mean that each was given exactly once.
    for (const Json& line : readLog(log())) numbers.insert(line["number"].get<int>());
    EXPECT_EQ(numbers.size(), 2u * kEach);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 2 * kEach);
}

// A variable of the Linux environment, set (or unset) for one test.
class LinuxVariable {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. The name is kept as a bare pointer and must outlive the object, as a string
    // literal does. The environment belongs to the whole test program, so create these before
    // starting threads.
    LinuxVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~LinuxVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    LinuxVariable(const LinuxVariable&) = delete;
    LinuxVariable& operator=(const LinuxVariable&) = delete;

private:
    const char* name_;
    // Empty when the variable was not set at all, which the destructor must tell apart from one
    // set to an empty string.
    std::optional<std::string> old_;
};

// Counts direct entries without descending, which is enough to notice a new qrx directory beside
// the victim file.
std::size_t entriesIn(const std::filesystem::path& directory) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()));
}

// Whatever a process puts in its own environment is a Zephos path: a Linux
// path, a climb above the root or a link out of the drive never reaches a
// Linux file outside the kernel's drives.
TEST_F(ProblemSupportModuleTest, AProcessesOwnEnvironmentCannotAimTheLogOutsideItsDrives) {
    // A Linux QRX_PROBLEM_LOG would be taken before the process's own XDG_STATE_HOME or HOME, and
    // those cases would not test what they name.
    LinuxVariable noLog("QRX_PROBLEM_LOG", std::nullopt);
    test::TempDir outside;
    outside.write("victim.jsonl", "untouched\n");
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "escape");
    const std::string victim = (outside.path() / "victim.jsonl").string();
    std::string climb = "C:";
    for (std::size_t i = 0; i < 12; ++i) climb += "\\..";
    struct Case {
        std::string variable;
        std::string within;  // where beneath drive C: the report lands; empty: nowhere
    };
    // The leading slash is cut off because joining a path with an absolute one discards the left
    // side. For a victim at /tmp/t/victim.jsonl the report is expected at tmp/t/victim.jsonl
    // beneath the drive, and the climb through twelve parents ends at the same place.
    const Case cases[] = {
        {"QRX_PROBLEM_LOG=" + victim, victim.substr(1)},
        {"QRX_PROBLEM_LOG=" + climb + victim, victim.substr(1)},
        {"QRX_PROBLEM_LOG=C:\\escape\\victim.jsonl", ""},
        {"XDG_STATE_HOME=" + outside.path().string(), outside.path().string().substr(1) + "/qrx/problems.jsonl"},
        {"XDG_STATE_HOME=C:\\escape", ""},
        {"HOME=" + outside.path().string(), outside.path().string().substr(1) + "/.local/state/qrx/problems.jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        // The first two cases land in the same file; without the removal the second would get
        // number 2 instead of 1.
        if (!c.within.empty()) std::filesystem::remove(dir.path() / c.within);
        test::LoadedProcess p = spawn({c.variable});
        const std::int32_t number = report(p, entryOf(p), request(p));
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched\n");
        EXPECT_EQ(entriesIn(outside.path()), 1u) << "nothing new outside the drive";
        if (c.within.empty()) {
            EXPECT_EQ(number, -2) << "a link out of the drive is refused";
        } else {
            EXPECT_EQ(number, 1);
            EXPECT_EQ(readLog(dir.path() / c.within).size(), 1u) << "beneath the drive's root";
        }
    }
}

// A Linux path comes from the Linux environment alone; the variables are
// taken in their order, each from the process first.
TEST_F(ProblemSupportModuleTest, TheLinuxEnvironmentGivesALinuxPathAfterTheProcessesOwnVariable) {
    test::TempDir host;
    const std::string hostLog = (host.path() / "host.jsonl").string();
    struct Case {
        std::vector<std::string> process;
        std::optional<std::string> linuxLog, linuxState;
        std::filesystem::path expected;
    };
    // Row by row: the Linux log variable is used when the process has none; the process's own
    // comes before it; the Linux log variable still beats the process's XDG_STATE_HOME; the Linux
    // XDG_STATE_HOME beats the process's HOME; and the process's XDG_STATE_HOME beats the Linux
    // one.
    const Case cases[] = {
        {{}, hostLog, std::nullopt, host.path() / "host.jsonl"},
        {{"QRX_PROBLEM_LOG=C:\\mine.jsonl"}, hostLog, std::nullopt, dir.path() / "mine.jsonl"},
        {{"XDG_STATE_HOME=C:\\state"}, hostLog, std::nullopt, host.path() / "host.jsonl"},
        {{"HOME=C:\\home"}, std::nullopt, host.path().string(), host.path() / "qrx" / "problems.jsonl"},
        {{"XDG_STATE_HOME=C:\\state"}, std::nullopt, host.path().string(), dir.path() / "state" / "qrx" / "problems.jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.string());
        // Both must be in place before the process is spawned and reports. The local log hides the
        // fixture's log() in this loop, so the file is reached through c.expected.
        LinuxVariable log("QRX_PROBLEM_LOG", c.linuxLog), state("XDG_STATE_HOME", c.linuxState);
        // Two rows share host.jsonl, and each expects to start at number 1.
        std::filesystem::remove(c.expected);
        test::LoadedProcess p = spawn(c.process);
        EXPECT_EQ(report(p, entryOf(p), request(p)), 1);
        EXPECT_EQ(readLog(c.expected).size(), 1u);
    }
}

// A Linux holder of the log's lock keeps a writer through the kernel out:
// after a while the report gives up with -2 and writes nothing.
// A log left with a fragment of a report that could not be finished (the
// kernel cannot shorten a file): the next report through the kernel starts
// a line of its own and takes the number after the last whole report.
TEST_F(ProblemSupportModuleTest, AReportThroughTheKernelAfterAFragmentIsOnALineOfItsOwn) {
    const FarPtr entry = entryOf(main), table = request(main);
    ASSERT_EQ(report(main, entry, table), 1);
    {
        std::ofstream out(log(), std::ios::app | std::ios::binary);
        // There is no closing brace and no newline. Its number 2 does not count as taken, so the
        // next report is 2 again.
        out << R"({"number":2,"originator":"DUMP)";
    }
    EXPECT_EQ(report(main, entry, table), 2);
    EXPECT_EQ(report(main, entry, table), 3);
    // readLog would throw on the fragment, so the lines are read raw and those without a report
    // number are skipped. Had the next report been joined to the fragment, its 2 would be missing
    // from the list.
    std::ifstream in(log(), std::ios::binary);
    std::vector<std::int32_t> numbers;
    for (std::string line; std::getline(in, line);)
        if (auto n = psi::reportNumber(line)) numbers.push_back(*n);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 3}));
}

// A FIFO in the log's place, through the kernel: refused, not "written".
TEST_F(ProblemSupportModuleTest, AFifoAsTheLogGivesMinusTwo) {
    std::filesystem::create_directories(log().parent_path());
    // Nobody reads from this FIFO, and a plain open for writing would block until someone did. The
    // report has to come back with an error instead of hanging.
    ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0);
    EXPECT_EQ(report(main, entryOf(main), request(main)), -2);
}

TEST_F(ProblemSupportModuleTest, AWriterThroughTheKernelWaitsForTheLinuxLockAndGivesUp) {
    const FarPtr entry = entryOf(main), table = request(main);
    // Creates the log, since the open below does not.
    ASSERT_EQ(report(main, entry, table), 1);
    // A write lock needs a descriptor open for writing, hence O_RDWR although nothing is written
    // through it.
    const int fd = ::open(log().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock a Linux-side writer takes: every byte below the kernel's
    // share markers.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_len = off_t{1} << 62;
    // An open-file-description lock conflicts with locks taken through other descriptors even
    // inside one process, which an ordinary per-process fcntl lock would not do. It requires l_pid
    // to be 0, as the empty initializer leaves it.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(report(main, entry, table), -2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "it waited first";
    ::close(fd);
    EXPECT_EQ(readLog(log()).size(), 1u);
    // The report that gave up used no number, so the one after the lock's release follows directly
    // on 1.
    EXPECT_EQ(report(main, entry, table), 2);
}

// A process writing through the kernel and another writing the same file
// by its Linux path take one lock: no number is given twice.
TEST_F(ProblemSupportModuleTest, ReportsFromBothSidesIntoOneLogNeverShareANumber) {
    constexpr int kEach = 150;
    // The main process has its own variable and goes on writing through drive C:. The one spawned
    // below without variables falls back to this Linux path, so both reach one file by different
    // routes.
    LinuxVariable linuxLog("QRX_PROBLEM_LOG", log().string());
    test::LoadedProcess linuxSide = spawn();
    std::vector<test::LoadedProcess*> processes{&main, &linuxSide};
    std::vector<FarPtr> entries, tables;
    for (auto* p : processes) {
        entries.push_back(entryOf(*p));
        tables.push_back(request(*p));
    }
    std::vector<std::thread> runners;
    for (std::size_t i = 0; i < processes.size(); ++i)
        runners.emplace_back([&, i] {
            for (int k = 0; k < kEach; ++k) EXPECT_GT(report(*processes[i], entries[i], tables[i]), 0);
        });
    for (auto& r : runners) r.join();
    std::set<int> numbers;
    for (const Json& line : readLog(log())) numbers.insert(line["number"].get<int>());
    // Every call is expected to return a positive number, so 300 distinct ones with 300 as the
    // highest are 1 to 300 without a gap. A writer that timed out on the lock would fail the check
    // in its thread instead.
    EXPECT_EQ(numbers.size(), 2u * kEach);
    EXPECT_EQ(*numbers.rbegin(), 2 * kEach);
}

}  // namespace
}  // namespace qrx

namespace qrx {
namespace {

// The whole path: NlProbeV builds the request, binds QRXPSI16.so through
// the kernel's module path and the module writes the report to the log.
TEST_F(ProblemSupportModuleTest, ALibraryReportReachesTheLogThroughTheRealModule) {
    const Memory& m = main.process->segments();
    FarPtr area = main.bytes(64);
    const std::vector<FarPtr> values = {main.text("SETUP"), main.text("0318e"), main.text("A.MSG"),
                                        main.text("the disk is full")};
    // Byte offset into the packed argument area. Four far pointers take it to 16, where the data
    // length goes as a word; the data pointer follows at 18 and the probe data at 22, unaligned
    // and without padding.
    std::uint16_t at = 0;
    for (FarPtr v : values) {
        writeFar(m, area + at, v);
        at += 4;
    }
    writeWord(m, area + at, 4);
    writeFar(m, area + at + 2, main.text("\x01\x02zz"));
    writeFar(m, area + at + 6, FarPtr::make(0x00AB, 0x00CD));
    // The letters and the area have to agree in order and size, since the area itself carries no
    // types.
    CallOutcome r = main.thread->call(main.library, 178, {main.text("Om1sxgp"), area});
    ASSERT_TRUE(r.returned()) << r.faultText();
    EXPECT_EQ(static_cast<std::int32_t>(r.regs.dxax()), 1);
    r = main.thread->call(main.library, 178, {main.text("Om1sxgp"), area});
    EXPECT_EQ(static_cast<std::int32_t>(r.regs.dxax()), 2);

    auto lines = readLog(log());
    ASSERT_EQ(lines.size(), 2u);
    const Json& line = lines[0];
    EXPECT_EQ(line["originator"], "SETUP");
    EXPECT_EQ(line["requestTag"], "PXQRX");
    EXPECT_EQ(line["probeData"], "00AB:00CD");
    EXPECT_EQ(line["ga"]["tag"], "GA");
    // The text "0318e" was split into the number 318, without its leading zero, and the type in
    // upper case. The file name below was not among the arguments.
    EXPECT_EQ(line["message"]["number"], 318);
    EXPECT_EQ(line["message"]["type"], "E");
    EXPECT_EQ(line["message"]["file"], "HSM001.MSG");
    EXPECT_EQ(line["message"]["inserts"], Json::array({"A.MSG"}));
    EXPECT_EQ(line["er"]["tag"], "ER");
    EXPECT_EQ(line["er"]["ss"]["text"], "the disk is full");
    EXPECT_EQ(line["er"]["data"]["hex"], "01027A7A");
    EXPECT_TRUE(line["ds"].is_null());
}

}  // namespace
}  // namespace qrx
