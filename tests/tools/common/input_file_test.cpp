// Whole inputs as the commands read them: what each kind of path gives,
// and the status and line of each refusal.
#include "tools/common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.h"
#include "tools/common/failure.h"

namespace qrx::tool {
namespace {

// The Failure `read` throws; a status of -1 when it throws none.
template <class Read>
Failure failureOf(Read read) {
    try {
        read();
    } catch (const Failure& f) {
        return f;
    }
    return {-1, ""};
}

TEST(InputFileTest, EachPathIsReadWholeOrRefusedWithItsStatus) {
    test::TempDir dir;
    const std::string big(200000, 'x');  // more than one read's chunk
    dir.write("f.txt", big);
    const std::string file = (dir.path() / "f.txt").string();
    const std::string missing = (dir.path() / "none").string();
    const std::string throughFile = file + "/below";
    const std::string directory = dir.path().string();

    EXPECT_EQ(readInput(file), big);
    EXPECT_EQ(readRegularFile(file), std::vector<std::uint8_t>(big.begin(), big.end()));

    struct Case {
        std::string path;
        bool regularOnly;
        int status;
        std::string message;
    } cases[] = {
        {missing, false, 1, "cannot read " + missing + ": No such file or directory"},
        {throughFile, false, 1, "cannot read " + throughFile + ": Not a directory"},
        {directory, false, 3, "cannot read " + directory + ": Is a directory"},
        {missing, true, 1, "cannot read " + missing + ": No such file or directory"},
        {directory, true, 2, directory + " is not a regular file"},
    };
    for (const Case& c : cases) {
        const Failure f = c.regularOnly ? failureOf([&] { readRegularFile(c.path); })
                                        : failureOf([&] { readInput(c.path); });
        EXPECT_EQ(f.status, c.status) << c.path;
        EXPECT_EQ(f.message, c.message) << c.path;
    }
}

TEST(InputFileTest, APipeIsReadToItsEndButIsNoRegularFile) {
    test::TempDir dir;
    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Refused without waiting for a writer that never comes.
    const Failure f = failureOf([&] { readRegularFile(fifo); });
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.message, fifo + " is not a regular file");

    std::thread writer([&] {
        FILE* out = std::fopen(fifo.c_str(), "w");
        if (out == nullptr) {
            ::close(::open(fifo.c_str(), O_RDWR));  // lets the reader's open return, to an empty pipe
            return;
        }
        std::fputs("through the pipe", out);
        std::fclose(out);
    });
    EXPECT_EQ(readInput(fifo), "through the pipe");
    writer.join();
}

TEST(FailureTest, TheCommandsEntryPrintsTheLineAndGivesTheStatus) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(runCommand("prog", [] { return 0; }), 0);
    EXPECT_EQ(runCommand("prog", []() -> int { fail(2, "the input is bad"); }), 2);
    EXPECT_EQ(runCommand("prog", []() -> int { fail(3, ""); }), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: the input is bad\n");
}

}  // namespace
}  // namespace qrx::tool
