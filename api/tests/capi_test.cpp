// The C interface as a Linux program calls it: only qrxnl.h, linked
// against the shared library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "api/qrxnl.h"

namespace {

// Message texts as their source file states them.
constexpr const char* kMessage12 = "QRX0012E: The problem determination component %s is not installed.";

// Puts the insertion where the constant has %s. The result has no line end, so callers compare it
// with the start of a message or with the part before the CR.
std::string expected12(const char* insertion) {
    char text[256];
    std::snprintf(text, sizeof text, kMessage12, insertion);
    return text;
}

// An empty current directory, so that a QRX.MSG where the test runs
// never serves before the built-in one.
const char* emptyDirectory() {
    // Made at the first call and removed when the program exits, so the returned pointer stays
    // good for every test. The process id keeps two test runs at the same time apart, and the
    // language makes the first call from several threads create it once.
    static const struct Empty {
        std::string path = (std::filesystem::temp_directory_path() / ("qrxnl-capi-cwd-" + std::to_string(::getpid())))
                               .string();
        Empty() { std::filesystem::create_directories(path); }
        ~Empty() { std::filesystem::remove_all(path); }
    } dir;
    return dir.path.c_str();
}

// Gives each test a newly opened session with default drives. A call through message() leaves its
// outcome in rc, info and error, which the test reads afterwards; tests that call the interface
// directly often pass the same error and info.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        qrxnl_settings settings;
        qrxnl_settings_init(&settings);
        // Keeps a DPATH set in the shell that runs the tests from changing which file serves.
        settings.use_environment = 0;
        settings.current_directory = emptyDirectory();
        // A fatal failure here skips the test's body, but TearDown still runs and then closes a
        // null session, which qrxnl_close accepts.
        ASSERT_EQ(qrxnl_open(&settings, &session, &error), QRXNL_OK) << error.message;
    }
    void TearDown() override { qrxnl_close(session); }

    // Asks for one message and keeps the return code in rc. The vector gives both the table and
    // its count, so the two cannot disagree.
    std::string message(unsigned number, std::vector<const char*> insertions, const char* file = "QRX.MSG") {
        char buffer[1024];
        // Cleared so that a test cannot read the length, code or file of the call before.
        info = {};
        rc = qrxnl_message(session, file, number, insertions.data(), insertions.size(), buffer, sizeof buffer,
                           &info, &error);
        // A positive rc is a code of the library's own, such as 318, and there is still a text in
        // the buffer. For a refused call the buffer may never have been written, so an empty
        // string stands for it.
        return rc == QRXNL_OK || rc > 0 ? std::string(buffer) : std::string();
    }

    qrxnl_session* session = nullptr;
    qrxnl_error error{};
    qrxnl_message_info info{};
    int rc = 0;
};

// Follows one message from insertion to text, then asks for the same number again to show that the
// first insertion does not stick.
TEST_F(Session, MessageWithInsertionGivesTextLengthCodeAndFile) {
    const std::string text = message(12, {"QRXPD"});
    EXPECT_EQ(rc, QRXNL_OK) << error.message;
    // The file's CR LF ends the record.
    EXPECT_EQ(text.substr(0, text.find('\r')), expected12("QRXPD"));
    // The length covers the whole text with its CR LF, but not the closing zero.
    EXPECT_EQ(info.length, text.size());
    EXPECT_EQ(info.code, 0u);
    // No drives are mapped here, so the built-in files sit on the letter the kernel found free, Z.
    EXPECT_STREQ(info.file, "Z:\\QRX.MSG");
    // Asked again, the same file serves it, with another insertion.
    EXPECT_EQ(message(12, {"OTHER"}).substr(0, expected12("OTHER").size()), expected12("OTHER"));
    EXPECT_STREQ(info.file, "Z:\\QRX.MSG");
}

TEST_F(Session, FailuresOfTheLibraryGiveItsCodeAndTheKernelText) {
    // A file that is nowhere gives 318, and the text for that code arrives both in the buffer and
    // in error.message, each naming the file.
    std::string text = message(2, {}, "NONE.MSG");
    EXPECT_EQ(rc, 318);
    EXPECT_EQ(error.code, 318);
    EXPECT_NE(text.find("NONE.MSG"), std::string::npos) << text;
    EXPECT_NE(std::string(error.message).find("NONE.MSG"), std::string::npos);
    // Empty because no file was opened, unlike the 317 case below.
    EXPECT_STREQ(info.file, "");
    text = message(999, {});
    // Number 999 is not in QRX.MSG, so the code is 317; rc and info.code carry the same value.
    EXPECT_EQ(rc, 317);
    EXPECT_EQ(info.code, 317u);
    EXPECT_STREQ(info.file, "Z:\\QRX.MSG");  // the file was found; it lacks the number
}

// Runs a table of bad calls, each once with places for the info and the error and once without,
// then checks the limits from their good side.
TEST_F(Session, BadArgumentsAreErrorsNeverCrashes) {
    char buffer[64];
    // A table that exists but whose one entry is null, apart from the row that has a count and no
    // table at all.
    const char* none[] = {nullptr};
    const char* ten[10] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const std::string longName(260, 'A');  // the library's field holds 259 and a zero
    struct Case {
        const char* what;
        qrxnl_session* session;
        const char* file;
        unsigned number;
        const char* const* insertions;
        std::size_t count;
        char* buffer;
        std::size_t size;
        int want;
    };
    // The last row is the odd one out: its arguments are good and just the 20-byte buffer is too
    // small, so it expects another code and may leave a length.
    const Case cases[] = {
        {"no session", nullptr, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"no file", session, nullptr, 12, nullptr, 0, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"empty file name", session, "", 12, nullptr, 0, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"long file name", session, longName.c_str(), 12, nullptr, 0, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"no buffer", session, "QRX.MSG", 12, nullptr, 0, nullptr, 64, QRXNL_E_ARGUMENT},
        {"empty buffer", session, "QRX.MSG", 12, nullptr, 0, buffer, 0, QRXNL_E_ARGUMENT},
        {"number past 65535", session, "QRX.MSG", 65536, nullptr, 0, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"ten insertions", session, "QRX.MSG", 12, ten, 10, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"no table", session, "QRX.MSG", 12, nullptr, 1, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"a null insertion", session, "QRX.MSG", 12, none, 1, buffer, sizeof buffer, QRXNL_E_ARGUMENT},
        {"short buffer", session, "QRX.MSG", 12, nullptr, 0, buffer, 20, QRXNL_E_BUFFER},
    };
    for (const Case& c : cases) {
        qrxnl_error e{};
        // What a refused call leaves in the info: no code, no file, and no
        // length but the one a short buffer needs.
        info.code = 99;
        info.length = 99;
        // Filled with values no call would give, so that a field left untouched shows up in the
        // checks below.
        std::snprintf(info.file, sizeof info.file, "stale");
        EXPECT_EQ(qrxnl_message(c.session, c.file, c.number, c.insertions, c.count, c.buffer, c.size, &info, &e),
                  c.want)
            << c.what;
        if (c.want == QRXNL_E_ARGUMENT) {
            EXPECT_EQ(info.code, 0u) << c.what;
            EXPECT_EQ(info.length, 0u) << c.what;
            EXPECT_STREQ(info.file, "") << c.what;
        }
        // The code in the error must equal the return value, and a text must come with it.
        EXPECT_EQ(e.code, c.want) << c.what;
        EXPECT_NE(e.message[0], '\0') << c.what;
        // Without a place for the error, the same code and no crash.
        EXPECT_EQ(qrxnl_message(c.session, c.file, c.number, c.insertions, c.count, c.buffer, c.size, nullptr,
                                nullptr),
                  c.want)
            << c.what;
    }
    // 259 characters are a name the library looks for.
    char wide[1024];
    // One character less than the refused name. 318 shows that the call got through to the search
    // and was not stopped as a bad argument.
    EXPECT_EQ(qrxnl_message(session, std::string(259, 'A').c_str(), 1, nullptr, 0, wide, sizeof wide, &info, nullptr),
              318);
    qrxnl_error e{};
    // The first entry is good and the second null; the error counts from 1, so index 1 is reported
    // as insertion 2.
    const char* second[] = {"a", nullptr};
    EXPECT_EQ(qrxnl_message(session, "QRX.MSG", 12, second, 2, buffer, sizeof buffer, &info, &e), QRXNL_E_ARGUMENT);
    EXPECT_STREQ(e.message, "insertion 2 is NULL");
    // A short buffer says how much it needs, and that length then fits.
    qrxnl_message(session, "QRX.MSG", 12, nullptr, 0, buffer, 20, &info, nullptr);
    // Read right after the short call, because the later calls write to the same info.
    const std::size_t needed = info.length;
    EXPECT_GT(needed, 20u);
    // One more than the reported length, for the closing zero. With exactly that many bytes the
    // call below still ends in QRXNL_E_BUFFER.
    std::vector<char> exact(needed + 1);
    EXPECT_EQ(qrxnl_message(session, "QRX.MSG", 12, nullptr, 0, exact.data(), exact.size(), &info, nullptr), 0);
    EXPECT_EQ(std::strlen(exact.data()), needed);
    EXPECT_EQ(qrxnl_message(session, "QRX.MSG", 12, nullptr, 0, exact.data(), needed, &info, nullptr),
              QRXNL_E_BUFFER);
}

// Each row starts from the default settings, spoils one thing and expects qrxnl_open to refuse
// with a text that names the cause.
TEST(Settings, BadSettingsRefuseTheSessionWithAReason) {
    const qrxnl_drive missing[] = {{'D', "/nonexistent/qrxnl"}};
    const qrxnl_drive digit[] = {{'1', "/"}};
    const qrxnl_drive noDirectory[] = {{'D', nullptr}};
    // With C mapped to /tmp alone, /proc exists but has no drive path, which sets this case apart
    // from a directory that is missing.
    const qrxnl_drive onlyTmp[] = {{'C', "/tmp"}};
    static qrxnl_drive everyLetter[24];
    // C to Z are 24 letters. With all of them mapped there is none left for the built-in files,
    // though A and B are not used.
    for (int i = 0; i < 24; ++i) everyLetter[i] = {static_cast<char>('C' + i), "/"};
    struct Case {
        const char* what;
        // A plain function pointer takes lambdas without captures only, so the drive table comes
        // in as a parameter.
        void (*change)(qrxnl_settings&, const qrxnl_drive*);
        const qrxnl_drive* drives;
        const char* says;
    };
    // The huge code page is 65536 + 437 = 65973. Cut to 16 bits it would read as 437, a valid one,
    // so the range has to be checked before the value is narrowed.
    const Case cases[] = {
        {"code page", [](qrxnl_settings& s, const qrxnl_drive*) { s.code_page = 999; }, nullptr, "code page 999"},
        {"huge code page", [](qrxnl_settings& s, const qrxnl_drive*) { s.code_page = 65536 + 437; }, nullptr,
         "code page"},
        {"drive to nowhere", [](qrxnl_settings& s, const qrxnl_drive* d) { s.drives = d, s.drive_count = 1; },
         missing, "not a directory"},
        {"drive not a letter", [](qrxnl_settings& s, const qrxnl_drive* d) { s.drives = d, s.drive_count = 1; },
         digit, "a letter from A to Z; got \"1\""},
        {"drive without directory",
         [](qrxnl_settings& s, const qrxnl_drive* d) { s.drives = d, s.drive_count = 1; }, noDirectory,
         "no directory"},
        {"drive count, no table", [](qrxnl_settings& s, const qrxnl_drive*) { s.drive_count = 2; }, nullptr,
         "no table"},
        {"current directory", [](qrxnl_settings& s, const qrxnl_drive*) { s.current_directory = "/nonexistent/x"; },
         nullptr, "not a directory"},
        {"current directory on no drive",
         [](qrxnl_settings& s, const qrxnl_drive* d) {
             // The comma joins two assignments into one statement; a table and its count have to
             // be set together.
             s.drives = d, s.drive_count = 1;
             s.current_directory = "/proc";
         },
         onlyTmp, "the current directory /proc lies on no drive"},
        {"a NULL module directory",
         [](qrxnl_settings& s, const qrxnl_drive*) {
             // Static because the settings keep a pointer to the table, and qrxnl_open reads it
             // after the lambda has returned.
             static const char* const directories[] = {"/tmp", nullptr};
             s.module_path = directories, s.module_path_count = 2;
         },
         nullptr, "module directory 2 is NULL"},
        {"a NULL first module directory",
         [](qrxnl_settings& s, const qrxnl_drive*) {
             // Static for the same reason. With the null entry first, the reported position has to
             // be 1, which shows that the number is counted and not fixed.
             static const char* const directories[] = {nullptr, "/tmp"};
             s.module_path = directories, s.module_path_count = 2;
         },
         nullptr, "module directory 1 is NULL"},
        {"module directories, no table", [](qrxnl_settings& s, const qrxnl_drive*) { s.module_path_count = 1; },
         nullptr, "1 module directories given and no table"},
        {"every letter mapped", [](qrxnl_settings& s, const qrxnl_drive* d) { s.drives = d, s.drive_count = 24; },
         everyLetter, "every drive letter is mapped"},
    };
    for (const Case& c : cases) {
        qrxnl_settings settings;
        qrxnl_settings_init(&settings);
        settings.use_environment = 0;
        // Applied after the defaults and the environment switch, so a row's change is the last
        // word.
        c.change(settings, c.drives);
        qrxnl_session* s = reinterpret_cast<qrxnl_session*>(&settings);  // must be overwritten
        qrxnl_error e{};
        EXPECT_EQ(qrxnl_open(&settings, &s, &e), QRXNL_E_SETTING) << c.what;
        // The handle started as a non-null pointer, so null here proves that a failed open writes
        // it.
        EXPECT_EQ(s, nullptr) << c.what;
        // Looks for a part of the sentence, which leaves the rest of the wording free to change.
        EXPECT_NE(std::string(e.message).find(c.says), std::string::npos) << c.what << ": " << e.message;
    }
    qrxnl_error e{};
    // With no settings and no place for the session, the call is a bad argument and not a bad
    // setting.
    EXPECT_EQ(qrxnl_open(nullptr, nullptr, &e), QRXNL_E_ARGUMENT);
    qrxnl_close(nullptr);
}

// Checks the order of the search by asking which file served: the current directory, then DPATH
// from left to right, then the built-in drive.
TEST(Settings, DrivesAndDpathFindTheCallersFiles) {
    // A drive of the caller's holding its own QRX.MSG, along DPATH spelled
    // either way: it serves before the built-in drive, which is last.
    const auto dir = std::filesystem::temp_directory_path() / ("qrxnl-capi-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The build supplies the path of the compiled message file. The copy has the same texts as the
    // built-in one, so only info.file can tell which of them served.
    std::filesystem::copy_file(QRX_BUILT_MESSAGES, dir / "QRX.MSG", std::filesystem::copy_options::overwrite_existing);
    // The first directory does not exist. It is still accepted, since its path lies on a drive,
    // and the search goes on to the second.
    const std::string linuxList = "/nonexistent/qrxnl:" + dir.string();
    // The letter is given in lower case, yet the served names below begin with D.
    const qrxnl_drive drives[] = {{'d', dir.c_str()}};
    struct Case {
        const char* dpath;
        const char* environment;  // $DPATH, read only when set here
        const char* served;
    };
    // Both the kernel's spelling and the Linux one appear, with the good directory first, last and
    // in the middle. The rows without a usable DPATH end at Z.
    const Case cases[] = {
        {"D:\\", nullptr, "D:\\QRX.MSG"},
        {"C:\\NONEXISTENT;D:\\", nullptr, "D:\\QRX.MSG"},
        {"C:\\NONEXISTENT;D:\\;C:\\ALSO", nullptr, "D:\\QRX.MSG"},
        {"D:", nullptr, "D:\\QRX.MSG"},
        {linuxList.c_str(), nullptr, "D:\\QRX.MSG"},
        {nullptr, nullptr, "Z:\\QRX.MSG"},
        {nullptr, "D:\\", "D:\\QRX.MSG"},
        {"C:\\NONEXISTENT", "D:\\", "Z:\\QRX.MSG"},  // a DPATH given wins over $DPATH
    };
    for (const Case& c : cases) {
        qrxnl_settings settings;
        qrxnl_settings_init(&settings);
        // On just for the rows that set $DPATH themselves, so the tester's own value is not read
        // in the others.
        settings.use_environment = c.environment != nullptr;
        // Set before the open and removed at the end of the round, so no later row or test
        // inherits it.
        if (c.environment != nullptr) ::setenv("DPATH", c.environment, 1);
        settings.drives = drives;
        settings.drive_count = 1;
        settings.dpath = c.dpath;
        // Searched before DPATH, so it has to be empty for the row's own list to decide.
        settings.current_directory = emptyDirectory();
        qrxnl_session* s = nullptr;
        qrxnl_error e{};
        ASSERT_EQ(qrxnl_open(&settings, &s, &e), QRXNL_OK) << e.message;
        char buffer[512];
        qrxnl_message_info info{};
        EXPECT_EQ(qrxnl_message(s, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, &info, &e), QRXNL_OK);
        EXPECT_STREQ(info.file, c.served) << (c.dpath ? c.dpath : "no DPATH");
        // rfind with position 0 tests whether the text begins with the prefix.
        EXPECT_EQ(std::string(buffer).rfind("QRX0012E: ", 0), 0u);
        qrxnl_close(s);
        ::unsetenv("DPATH");
    }
    // The current directory serves first, and a name with its drive is
    // opened as given.
    {
        qrxnl_settings settings;
        qrxnl_settings_init(&settings);
        settings.use_environment = 0;
        settings.drives = drives;
        settings.drive_count = 1;
        // No DPATH is given, so the file on D can be found through the current directory alone.
        // The directory is reported under the letter mapped onto it.
        settings.current_directory = dir.c_str();
        qrxnl_session* s = nullptr;
        ASSERT_EQ(qrxnl_open(&settings, &s, nullptr), QRXNL_OK);
        char buffer[512];
        qrxnl_message_info info{};
        EXPECT_EQ(qrxnl_message(s, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, &info, nullptr), QRXNL_OK);
        EXPECT_STREQ(info.file, "D:\\QRX.MSG");
        // The drive in the name passes over the current directory, although a QRX.MSG there served
        // the call before.
        EXPECT_EQ(qrxnl_message(s, "Z:QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, &info, nullptr), QRXNL_OK);
        EXPECT_STREQ(info.file, "Z:\\QRX.MSG");
        qrxnl_close(s);
    }
    // A DPATH the process's environment cannot hold is a bad setting.
    {
        // It begins with a drive path, so it is taken as a list in the kernel's spelling and its
        // directories are not looked up. At 70000 bytes or more it gets as far as creating the
        // process, and the failure there comes back as a bad setting.
        std::string list = "C:\\";
        while (list.size() < 70000) list += ";C:\\DIRECTORY";
        qrxnl_settings settings;
        qrxnl_settings_init(&settings);
        settings.use_environment = 0;
        settings.dpath = list.c_str();
        qrxnl_session* s = nullptr;
        qrxnl_error e{};
        EXPECT_EQ(qrxnl_open(&settings, &s, &e), QRXNL_E_SETTING);
        EXPECT_NE(std::string(e.message).find("cannot create the process"), std::string::npos) << e.message;
    }
    // A DPATH directory no drive holds is a bad setting.
    const qrxnl_drive onlyC[] = {{'C', dir.c_str()}};
    qrxnl_settings settings;
    qrxnl_settings_init(&settings);
    settings.use_environment = 0;
    settings.drives = onlyC;
    settings.drive_count = 1;
    // The one mapped drive covers the test's own directory, and /proc is outside it.
    settings.dpath = "/proc";
    qrxnl_session* s = nullptr;
    qrxnl_error e{};
    EXPECT_EQ(qrxnl_open(&settings, &s, &e), QRXNL_E_SETTING);
    EXPECT_NE(std::string(e.message).find("DPATH directory /proc lies on no drive"), std::string::npos) << e.message;
    std::filesystem::remove_all(dir);
}

// Covers the calls that read from the library's resources and the text for a code, with the same
// rules for short buffers and missing entries checked on each kind.
TEST_F(Session, StringsResourcesAndCodeTexts) {
    char buffer[256];
    std::size_t length = 0;
    ASSERT_EQ(qrxnl_string(session, 17154, buffer, sizeof buffer, &length, &error), QRXNL_OK) << error.message;
    // The string comes back as stored, with %1 and %2 not filled in.
    EXPECT_STREQ(buffer, "Subvector is corrupt. %1 bytes indicated when only %2 remain.");
    EXPECT_EQ(length, std::strlen(buffer));
    EXPECT_EQ(qrxnl_string(session, 17154, buffer, 10, &length, &error), QRXNL_E_BUFFER);
    // The length is that of the whole string even though 10 bytes could not hold it, so a caller
    // can make room and ask again.
    EXPECT_EQ(length, std::strlen("Subvector is corrupt. %1 bytes indicated when only %2 remain."));
    // 65535 is the largest number a call may ask for, so here it is just not found; one more is a
    // bad argument.
    EXPECT_EQ(qrxnl_string(session, 65535, buffer, sizeof buffer, &length, &error), QRXNL_E_NO_ENTRY);
    EXPECT_EQ(qrxnl_string(session, 65536, buffer, sizeof buffer, &length, &error), QRXNL_E_ARGUMENT);

    // A dialog template: its length first, then its bytes.
    ASSERT_EQ(qrxnl_resource(session, QRXNL_DIALOG, 8960, nullptr, 0, &length, &error), QRXNL_OK) << error.message;
    // A null buffer with size 0 asks for the size and succeeds. The bound keeps the smaller buffer
    // below from being trivially short.
    ASSERT_GT(length, 16u);
    std::vector<unsigned char> dialog(length);
    // One byte too few is refused, and the next call with exactly the length succeeds: a resource
    // has no closing zero to make room for, unlike a string.
    EXPECT_EQ(qrxnl_resource(session, QRXNL_DIALOG, 8960, dialog.data(), length - 1, &length, &error),
              QRXNL_E_BUFFER);
    EXPECT_EQ(qrxnl_resource(session, QRXNL_DIALOG, 8960, dialog.data(), dialog.size(), &length, &error), QRXNL_OK);
    // Built from the range and not from a C string, so zero bytes inside the template do not cut
    // the search short.
    const std::string bytes(dialog.begin(), dialog.end());
    EXPECT_NE(bytes.find("Hardware Information"), std::string::npos);
    EXPECT_EQ(qrxnl_resource(session, 9, 1, nullptr, 0, &length, &error), QRXNL_E_ARGUMENT);
    // The kinds are 1 to 4, the accelerator tables the last of them.
    EXPECT_EQ(qrxnl_resource(session, 4, 2, nullptr, 0, &length, &error), QRXNL_OK) << error.message;
    // The two values just outside the range are bad arguments, whereas a valid kind with an
    // unknown number below gives QRXNL_E_NO_ENTRY.
    for (unsigned kind : {0u, 5u})
        EXPECT_EQ(qrxnl_resource(session, kind, 2, nullptr, 0, &length, &error), QRXNL_E_ARGUMENT) << kind;
    EXPECT_EQ(qrxnl_resource(session, QRXNL_DIALOG, 1, nullptr, 0, &length, &error), QRXNL_E_NO_ENTRY);
    // A null buffer is a question for the size only when the size is 0. With 5 the two contradict
    // each other.
    EXPECT_EQ(qrxnl_resource(session, QRXNL_DIALOG, 8960, nullptr, 5, &length, &error), QRXNL_E_ARGUMENT);

    ASSERT_EQ(qrxnl_code_text(session, 2, buffer, sizeof buffer, &length, &error), QRXNL_OK) << error.message;
    // Searched for as a part, since the text may have more around it.
    EXPECT_NE(std::string(buffer).find("The system cannot find the file named."), std::string::npos) << buffer;
    EXPECT_EQ(qrxnl_code_text(session, 2, nullptr, 5, &length, &error), QRXNL_E_ARGUMENT);
}

// Calls routines by ordinal with values built on the native side, first with success, then through
// a table of refusals, then for results wider than a word.
TEST_F(Session, AnyOrdinalWithNativeArguments) {
    // NlFormatFixed(value, buffer, radix, width): "BEEF" in a block copied back.
    char digits[5] = "????";
    // One value for each parameter, in the routine's order. 0xBEEF in radix 16 at width 4 gives
    // the four digits expected below.
    qrxnl_value args[] = {{QRXNL_WORD, 0xBEEF, nullptr, nullptr, 0},
                          {QRXNL_BYTES, 0, nullptr, digits, 4},
                          {QRXNL_WORD, 16, nullptr, nullptr, 0},
                          {QRXNL_WORD, 4, nullptr, nullptr, 0}};
    qrxnl_call_result result{};
    ASSERT_EQ(qrxnl_call(session, 176, args, 4, &result, &error), QRXNL_OK) << error.message;
    EXPECT_STREQ(digits, "BEEF");

    // Longer than the 65536 bytes of a segment, for the text that cannot be passed.
    const std::string huge(70000, 'h');
    struct Case {
        const char* what;
        unsigned ordinal;
        std::vector<qrxnl_value> args;
        int want;
        const char* says;
    };
    // Rows start from the good arguments and spoil one. Errors that say "value" concern the value
    // itself, such as 1LL << 40 = 1099511627776 for a long; those that say "argument" concern its
    // match with the routine's parameter. Both count from 1.
    const std::vector<Case> cases = {
        {"too few", 176, {args[0]}, QRXNL_E_ARGUMENT, "takes 4 argument(s); got 1"},
        {"wrong kind", 176, {args[0], args[0], args[2], args[3]}, QRXNL_E_ARGUMENT,
         "argument 2 of NlFormatFixed is a far pointer; got a word"},
        {"long out of range", 176, {{QRXNL_LONG, 1LL << 40, nullptr, nullptr, 0}, args[1], args[2], args[3]},
         QRXNL_E_ARGUMENT, "value 1: 1099511627776 does not fit a long"},
        {"a long for a word", 176, {{QRXNL_LONG, 1, nullptr, nullptr, 0}, args[1], args[2], args[3]},
         QRXNL_E_ARGUMENT, "argument 1 of NlFormatFixed is a word; got a long"},
        {"word out of range", 176, {{QRXNL_WORD, 70000, nullptr, nullptr, 0}, args[1], args[2], args[3]},
         QRXNL_E_ARGUMENT, "does not fit a word"},
        {"null text", 176, {args[0], {QRXNL_TEXT, 0, nullptr, nullptr, 0}, args[2], args[3]}, QRXNL_E_ARGUMENT,
         "NULL"},
        {"empty block", 176, {args[0], {QRXNL_BYTES, 0, nullptr, nullptr, 0}, args[2], args[3]}, QRXNL_E_ARGUMENT,
         "value 2: a block runs from 1 to 65536 bytes; got 0"},
        {"bad kind", 176, {args[0], {static_cast<qrxnl_value_kind>(9), 0, nullptr, nullptr, 0}, args[2], args[3]},
         QRXNL_E_ARGUMENT, "value 2: kind 9 is none of"},
        {"text past a segment", 176, {args[0], {QRXNL_TEXT, 0, huge.c_str(), nullptr, 0}, args[2], args[3]},
         QRXNL_E_ARGUMENT, "value 2: a text of 70000 bytes does not fit a segment"},
        {"no such ordinal", 999, {}, QRXNL_E_NO_ENTRY, "ordinal 999"},
        {"data item", 16, {}, QRXNL_E_ARGUMENT, "is data"},
    };
    for (const Case& c : cases) {
        qrxnl_error e{};
        EXPECT_EQ(qrxnl_call(session, c.ordinal, c.args.data(), c.args.size(), &result, &e), c.want) << c.what;
        // The code alone would not tell the rows apart, since many share QRXNL_E_ARGUMENT, so the
        // text is checked too.
        EXPECT_NE(std::string(e.message).find(c.says), std::string::npos) << c.what << ": " << e.message;
    }
    EXPECT_EQ(qrxnl_call(session, 176, nullptr, 4, &result, &error), QRXNL_E_ARGUMENT);

    // A long crosses whole: NlAbsLong (ordinal 38) of -100000.
    const qrxnl_value negative[] = {{QRXNL_LONG, -100000, nullptr, nullptr, 0}};
    ASSERT_EQ(qrxnl_call(session, 38, negative, 1, &result, &error), QRXNL_OK) << error.message;
    // The long comes back in two words, the high one in dx and the low one in ax: 1 * 65536 +
    // 34464 = 100000.
    EXPECT_EQ(result.dxax, 100000u);
    EXPECT_EQ(result.dx, 1);  // 100000 = 0x186A0
    EXPECT_EQ(result.ax, 0x86A0);

    // The session's code page reaches the process: 0x81 leads a double
    // byte in 932, not in 437 (NlIsLeadByte, ordinal 28).
    const qrxnl_value lead[] = {{QRXNL_WORD, 0x81, nullptr, nullptr, 0}};
    // The fixture leaves the code page at its default, so the answer here is no.
    ASSERT_EQ(qrxnl_call(session, 28, lead, 1, &result, &error), QRXNL_OK);
    EXPECT_EQ(result.ax, 0);
    qrxnl_settings settings;
    qrxnl_settings_init(&settings);
    settings.code_page = 932;
    qrxnl_session* japanese = nullptr;
    // Opened while the fixture's session is still open; each keeps its own code page, and the same
    // call now answers yes.
    ASSERT_EQ(qrxnl_open(&settings, &japanese, &error), QRXNL_OK);
    ASSERT_EQ(qrxnl_call(japanese, 28, lead, 1, &result, &error), QRXNL_OK);
    EXPECT_EQ(result.ax, 1);
    qrxnl_close(japanese);
}

// Shows that the end of the process is reported as an error to the native caller, whose own
// program goes on.
TEST_F(Session, ARoutineEndingTheProcessEndsTheSession) {
    // NlExitProcess (ordinal 17) with result code 3: the session's process
    // is gone after it.
    const qrxnl_value code[] = {{QRXNL_WORD, 3, nullptr, nullptr, 0}};
    constexpr unsigned exitOrdinal = 17;
    // The result pointer is null, which a call accepts. The result code passed to the routine
    // turns up in the error text.
    EXPECT_EQ(qrxnl_call(session, exitOrdinal, code, 1, nullptr, &error), QRXNL_E_FAULT);
    EXPECT_NE(std::string(error.message).find("result code 3"), std::string::npos) << error.message;
    char buffer[128];
    // The handle can still be used for calls, but they report that the process has ended; TearDown
    // closes it as usual.
    EXPECT_EQ(qrxnl_message(session, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, nullptr, &error),
              QRXNL_E_FAULT);
    EXPECT_NE(std::string(error.message).find("ended"), std::string::npos);
}

// Sends reports through qrxnl_probe and reads the log file to see what arrived, then checks that
// reports which send nothing leave no trace.
TEST_F(Session, ProblemReportReachesTheModule) {
    // QRX_PROBLEM_LOG is set by the test's environment to a file of its own.
    const char* log = std::getenv("QRX_PROBLEM_LOG");
    // Without the variable there is no file to read, so the test stops here.
    ASSERT_NE(log, nullptr);
    // A log left by an earlier run would otherwise supply the first line read below.
    std::filesystem::remove(log);
    // The format has one letter for each value: "s" takes the text and "p" the address, which is
    // null here.
    const qrxnl_value values[] = {{QRXNL_TEXT, 0, "CAPI", nullptr, 0}, {QRXNL_NULL, 0, nullptr, nullptr, 0}};
    std::int32_t number = 0;
    ASSERT_EQ(qrxnl_probe(session, "sp", values, 2, &number, &error), QRXNL_OK) << error.message;
    // The first report sent in this session gets number 1, and the next one below gets 2.
    EXPECT_EQ(number, 1);
    // Opened after the report, when the file exists, and kept open so that each getline takes the
    // next record.
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("CAPI"), std::string::npos) << line;
    // A word among the addresses: each value at its own width, in order.
    char data[] = "AB";
    // The word 2 is the length of the block that follows it. If it were passed at the width of an
    // address, the values after it would be read from the wrong place.
    const qrxnl_value mixed[] = {{QRXNL_TEXT, 0, "MIXED", nullptr, 0},
                                 {QRXNL_WORD, 2, nullptr, nullptr, 0},
                                 {QRXNL_BYTES, 0, nullptr, data, 2},
                                 {QRXNL_NULL, 0, nullptr, nullptr, 0}};
    ASSERT_EQ(qrxnl_probe(session, "sxp", mixed, 4, &number, &error), QRXNL_OK) << error.message;
    EXPECT_EQ(number, 2);
    // Goes on behind the first line and reads the record added since.
    std::getline(in, line);
    // Hex 4142 is "AB", so length, data and text have each arrived in their own place.
    EXPECT_NE(line.find("\"text\":\"MIXED\"},\"data\":{\"length\":2,\"hex\":\"4142\""), std::string::npos) << line;
    // Reports without "p" send nothing; many of them leave the stack as it was.
    for (int i = 0; i < 20000; ++i)
        if (qrxnl_probe(session, "s", values, 1, &number, &error) != QRXNL_OK || number != 0)
            FAIL() << "report " << i << ": " << error.message;
    // A missing format and a count without a table are both refused, and the last call shows that
    // the places for the number and the error may be missing as well.
    EXPECT_EQ(qrxnl_probe(session, nullptr, nullptr, 0, &number, &error), QRXNL_E_ARGUMENT);
    EXPECT_EQ(qrxnl_probe(session, "sp", nullptr, 2, &number, &error), QRXNL_E_ARGUMENT);
    EXPECT_EQ(qrxnl_probe(session, "sp", nullptr, 2, nullptr, nullptr), QRXNL_E_ARGUMENT);
}

TEST_F(Session, MessagesStayRightAsModulesLoadAndFilesChange) {
    // The message routine is bound at open; a report loads the
    // problem-support module into the session's process after it.
    const std::string before = message(12, {"FIRST"});
    ASSERT_EQ(rc, QRXNL_OK) << error.message;
    const qrxnl_value values[] = {{QRXNL_TEXT, 0, "CAPI", nullptr, 0}, {QRXNL_NULL, 0, nullptr, nullptr, 0}};
    std::int32_t number = 0;
    ASSERT_EQ(qrxnl_probe(session, "sp", values, 2, &number, &error), QRXNL_OK) << error.message;
    // Same text as before, so the module loaded in between did not disturb the bound routine.
    EXPECT_EQ(message(12, {"FIRST"}), before);
    EXPECT_EQ(rc, QRXNL_OK);
    // Other files between two calls for the same one: each call is served
    // by the file it names, whatever the call before it. Names of the same
    // length, and names one letter longer or shorter, are other files.
    for (const char* other : {"QRX.MSH", "QRX.MSGX", "QRX.MS", "NONE.MSG"}) {
        // The answer is not used; the call is there to put another name between two requests for
        // QRX.MSG.
        message(12, {"FIRST"}, other);
        EXPECT_EQ(rc, 318) << other;
        EXPECT_NE(std::string(error.message).find(other), std::string::npos) << other << ": " << error.message;
        EXPECT_STREQ(info.file, "") << other;
        // Back to the first name after each miss: the failed call must not have displaced the file
        // or left its own name behind.
        EXPECT_EQ(message(12, {"FIRST"}), before) << "after " << other;
        EXPECT_STREQ(info.file, "Z:\\QRX.MSG");
    }
}

TEST_F(Session, EachCallIsServedByTheNameItGivesWhateverTheLastName) {
    // Names of one length that differ in one byte (the first, a middle
    // one, the last), asked one after the other: the kernel's text for a
    // missing file names the file the call gave.
    for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
        // The lengths lie on both sides of 4, 8 and 16 bytes, where a comparison in blocks would
        // be most likely to miss a byte.
        const std::string first(n, 'N');
        for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
            std::string other = first;
            // For n = 3 this gives MNN, NMN and NNM in turn; for n = 1 all three positions are the
            // same byte.
            other[at] = 'M';
            // First, other, first: the change is tried in both directions.
            for (const std::string& name : {first, other, first}) {
                message(1, {}, name.c_str());
                EXPECT_EQ(rc, 318) << name;
                // The space in front ties the match to the start of the name, so a longer word
                // that merely ends in it does not pass.
                EXPECT_NE(std::string(error.message).find(" " + name), std::string::npos)
                    << "asked " << name << " after a name of " << n << " bytes; " << error.message;
            }
        }
    }
}

// Runs the same steps with a limit of 0 and with one the file fits in, and expects opposite texts
// after the rewrite.
TEST(Settings, ASnapshotServesTheFileAsItWasAtItsFirstOpen) {
    // The file rewritten in place after the first message: a session with
    // a snapshot still reads the old text, one without reads the new.
    const auto dir = std::filesystem::temp_directory_path() / ("qrxnl-snap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ifstream in(QRX_BUILT_MESSAGES, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string changed = original;
    // The compiled file holds %1 where the constant at the top has %s.
    const auto at = changed.find("component %1 is not installed");
    ASSERT_NE(at, std::string::npos);
    // Both words have 9 letters, so the file keeps its size and the positions of all its records;
    // the letters are the one difference a reader can see.
    changed.replace(at, 9, "COMPONENT");
    for (const std::uint32_t limit : {0u, 1u << 20}) {
        // Opened without the in flag, which empties the file first, so the second round starts
        // from the original text again.
        std::ofstream(dir / "QRX.MSG", std::ios::binary) << original;
        const qrxnl_drive drives[] = {{'D', dir.c_str()}};
        qrxnl_settings settings;
        qrxnl_settings_init(&settings);
        settings.use_environment = 0;
        // Without the built-in files the one on D is the only source, and a wrong answer cannot be
        // hidden by another copy.
        settings.builtin_files = 0;
        settings.drives = drives;
        settings.drive_count = 1;
        settings.dpath = "D:\\";
        settings.read_snapshot_limit = limit;
        qrxnl_session* s = nullptr;
        ASSERT_EQ(qrxnl_open(&settings, &s, nullptr), QRXNL_OK);
        char buffer[256];
        ASSERT_EQ(qrxnl_message(s, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, nullptr, nullptr), QRXNL_OK);
        EXPECT_NE(std::string(buffer).find("component"), std::string::npos);
        // The added in flag keeps the file from being emptied on opening, so the bytes are written
        // over the old ones and a reader that has it open sees the same file.
        std::ofstream(dir / "QRX.MSG", std::ios::binary | std::ios::in) << changed;
        ASSERT_EQ(qrxnl_message(s, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, nullptr, nullptr), QRXNL_OK);
        // With limit 0 the new capitals must appear; with the snapshot the old small letters must.
        EXPECT_NE(std::string(buffer).find(limit == 0 ? "COMPONENT" : "component"), std::string::npos)
            << "snapshot limit " << limit << ": " << buffer;
        qrxnl_close(s);
    }
    std::filesystem::remove_all(dir);
}

TEST(Settings, TheFileReportedIsTheOneThatServedFirstThoughAnEarlierOneAppears) {
    // The first message is served by the built-in drive; a QRX.MSG of
    // other text then appears along DPATH, before it. The library keeps the
    // file it opened, and the file reported must stay the one serving.
    const auto dir = std::filesystem::temp_directory_path() / ("qrxnl-late-" + std::to_string(::getpid()));
    // A QRX.MSG left here by an earlier run would serve the first message and spoil the test.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const qrxnl_drive drives[] = {{'D', dir.c_str()}};
    qrxnl_settings settings;
    qrxnl_settings_init(&settings);
    settings.use_environment = 0;
    settings.drives = drives;
    settings.drive_count = 1;
    // D comes before the built-in drive in the search, so a new search after the file appears
    // would find it first.
    settings.dpath = "D:\\";
    settings.current_directory = emptyDirectory();
    qrxnl_session* s = nullptr;
    ASSERT_EQ(qrxnl_open(&settings, &s, nullptr), QRXNL_OK);
    char buffer[256];
    // The directory on D is still empty at this point, so the message comes from the built-in
    // drive.
    ASSERT_EQ(qrxnl_message(s, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, nullptr, nullptr), QRXNL_OK);
    const std::string first = buffer;
    std::ifstream in(QRX_BUILT_MESSAGES, std::ios::binary);
    std::string changed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = changed.find("component %1 is not installed");
    ASSERT_NE(at, std::string::npos);
    // Makes the two files tell apart by their text, so the check does not rest on the reported
    // name alone.
    changed.replace(at, 9, "COMPONENT");
    std::ofstream(dir / "QRX.MSG", std::ios::binary) << changed;
    qrxnl_message_info info{};
    ASSERT_EQ(qrxnl_message(s, "QRX.MSG", 12, nullptr, 0, buffer, sizeof buffer, &info, nullptr), QRXNL_OK);
    // Text and name are checked together: the reported file must be the one the text really came
    // from.
    EXPECT_EQ(std::string(buffer), first);
    EXPECT_STREQ(info.file, "Z:\\QRX.MSG");
    qrxnl_close(s);
    std::filesystem::remove_all(dir);
}

// Each thread asks for message 12 with insertions of its own and checks
// every answer: a text with another thread's insertion would be a race.
void askMany(qrxnl_session* s, int thread, int rounds, std::atomic<int>& wrong) {
    for (int i = 0; i < rounds; ++i) {
        // For thread 1 and round 0 this is T1R0, so no two requests share an insertion and a
        // mixed-up answer can be recognized.
        const std::string insertion = "T" + std::to_string(thread) + "R" + std::to_string(i);
        // Points into the string above, which lives until the round ends and so outlasts the call.
        const char* table[] = {insertion.c_str()};
        char buffer[256];
        qrxnl_error e{};
        // A failed call and a wrong text both count as one wrong answer. The message ends in CR
        // LF, so just its beginning is compared.
        if (qrxnl_message(s, "QRX.MSG", 12, table, 1, buffer, sizeof buffer, nullptr, &e) != QRXNL_OK ||
            std::string(buffer).rfind(expected12(insertion.c_str()), 0) != 0)
            ++wrong;
    }
}

// Both threads share one handle, so this checks that calls on a session do not mix their
// insertions, buffers or results.
TEST_F(Session, TwoThreadsOnOneSession) {
    std::atomic<int> wrong{0};
    // std::thread copies its arguments, so the counter is passed through std::ref for both threads
    // to add to the same one.
    std::thread a(askMany, session, 1, 300, std::ref(wrong)), b(askMany, session, 2, 300, std::ref(wrong));
    // Both must be finished before the body returns, since TearDown then closes the session they
    // use.
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Opens, uses and closes four sessions at the same time, which also covers whatever the sessions
// share inside the library.
TEST(Threads, OneSessionPerThread) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            // t is captured by value because the loop goes on changing it while the threads run;
            // the counter is shared by reference.
            qrxnl_settings settings;
            qrxnl_settings_init(&settings);
            settings.current_directory = emptyDirectory();
            qrxnl_session* s = nullptr;
            // A failed open counts as one wrong answer, and the thread returns with no session to
            // close.
            if (qrxnl_open(&settings, &s, nullptr) != QRXNL_OK) {
                ++wrong;
                return;
            }
            askMany(s, t, 200, wrong);
            qrxnl_close(s);
        });
    // Joined before the counter is read and before it goes out of scope, as the threads hold a
    // reference to it.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
