// qrxnl dialog, draw, menu, accelerators, resource and catalogue run end to
// end: their output checked against the library's stored forms, and their
// exit statuses.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "resources/dialog_template.h"
#include "resources/menu_accel.h"
#include "resources/resource.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/qrxnl/dialog_svg.h"

namespace qrx {
namespace {

// Runs the real qrxnl command and holds its printed tables, hex dumps, pictures and exit statuses
// against the resources read straight from the library. A test fetches the stored bytes with
// findLibraryResource, decodes them with the matching reader, then parses what the tool printed
// and compares field by field, so most expected values follow the library's data. GoogleTest
// builds the fixture anew for each test, and the runs within one test share its directory, where
// files named by relative paths are looked for afterwards.
class QrxnlResourceTest : public ::testing::Test {
protected:
    // The arguments pass through a shell, which is what lets a case below carry its own
    // redirection such as >/dev/full.
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }
    test::TempDir dir;
};

// The bytes a hex dump shows: each line an offset and up to 16 bytes.
std::vector<std::uint8_t> unhex(const std::string& dump) {
    std::vector<std::uint8_t> bytes;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // substr(6) throws on a line shorter than six characters, so such lines are skipped first.
        if (line.size() < 6) continue;
        // The offset fills columns 0 to 5 and the bytes the next 48, being 16 bytes of two digits
        // and a blank each. Nothing past column 53 is parsed as a byte.
        std::istringstream words(line.substr(6, 48));
        for (std::string word; words >> word;) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

TEST_F(QrxnlResourceTest, ResourceHexShowsEveryStoredByte) {
    // The name typed on the command line is paired with the kind looked up in the library. Bundle
    // 513 holds the string ids from (513 - 1) * 16 = 8192 to 8207.
    struct { const char* kind; ResourceKind stored; std::uint16_t id; } cases[] = {
        {"dialog", ResourceKind::Dialog, 8960}, {"dialog", ResourceKind::Dialog, 21760},
        {"menu", ResourceKind::Menu, 2}, {"accelerators", ResourceKind::AcceleratorTable, 2},
        {"string-bundle", ResourceKind::StringBundle, 513},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.id));
        const auto stored = findLibraryResource(c.stored, c.id);
        ASSERT_TRUE(stored);
        test::ToolRun r = run(std::string("resource ") + c.kind + " " + std::to_string(c.id) + " --hex");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string head = std::string(c.kind) + " " + std::to_string(c.id) + ": " +
                                 std::to_string(stored->size()) + " bytes\n";
        // This has to stop the test on a mismatch: the dump is cut off by the length of this head,
        // and substr throws when the output is shorter than that.
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(unhex(r.out.substr(head.size())), std::vector<std::uint8_t>(stored->begin(), stored->end()));
    }
}

TEST_F(QrxnlResourceTest, DialogShowsTheStoredFrameAndEveryControlInOrder) {
    const auto t = readDialogTemplate(*findLibraryResource(ResourceKind::Dialog, 12544));
    ASSERT_TRUE(t);
    test::ToolRun r = run("dialog 12544");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    // rfind with position 0 tests only how the line begins, so whatever follows "visible" is left
    // open.
    EXPECT_EQ(line.rfind("dialog 12544  title \"FIND\"  x 69  y 74  cx 238  cy 65  visible", 0), 0u) << line;
    std::getline(lines, line);  // the column heads
    for (const auto& c : t->controls) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        std::string kind, text;
        unsigned id;
        int x, y, cx, cy;
        // std::quoted takes a text with blanks as one field and undoes its escapes. A plain read
        // would stop at the first blank and shift every number after it.
        words >> kind >> id >> std::quoted(text) >> x >> y >> cx >> cy;
        EXPECT_EQ(kind, controlKindInfo(c.kind)->name);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(std::tie(x, y, cx, cy), std::tie(c.x, c.y, c.cx, c.cy)) << line;
        char style[16];
        std::snprintf(style, sizeof style, "0x%08X", c.style);
        // The style is searched for in the whole line, as eight upper-case digits: a style of 0x80
        // must appear as 0x00000080.
        EXPECT_NE(line.find(style), std::string::npos) << line;
    }
    // The loop proves that no control is missing; this proves that no further row follows the last
    // one.
    EXPECT_FALSE(std::getline(lines, line)) << line;
    // The same through resource, and every dialog with --all.
    EXPECT_EQ(run("resource dialog 12544").out, r.out);
    r = run("dialog --all");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("dialog 21760  title \"Dump Formatter - File EXPAND Details\""), std::string::npos);
}

TEST_F(QrxnlResourceTest, DrawWritesTheDialogsPictureToAFileOrStandardOutput) {
    const auto t = readDialogTemplate(*findLibraryResource(ResourceKind::Dialog, 9216));
    ASSERT_TRUE(t);
    test::ToolRun r = run("draw 9216 -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected picture comes from the tool's own dialogSvg, so these checks cover fetching the
    // dialog and delivering the text, not how the drawing looks.
    EXPECT_EQ(r.out, tool::dialogSvg(*t));
    r = run("draw 9216 -o one.svg");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::slurp(dir.path() / "one.svg"), tool::dialogSvg(*t));
    // With --all the -o argument names a directory, which the test does not create beforehand, and
    // each file in it is named by its dialog id.
    r = run("draw --all -o pictures");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::slurp(dir.path() / "pictures" / "9216.svg"), tool::dialogSvg(*t));
}

TEST_F(QrxnlResourceTest, MenuAndAcceleratorsShowTheStoredTables) {
    const auto menu = readMenuTemplate(*findLibraryResource(ResourceKind::Menu, 2));
    ASSERT_TRUE(menu);
    test::ToolRun r = run("menu");
    EXPECT_EQ(r.status, 0);
    // The stored menu has no items, and the tool says that this is so.
    ASSERT_EQ(menu->itemCount, 0);
    EXPECT_EQ(r.out, "menu 2  code page 437  header word " + std::to_string(menu->headerWord) +
                         "  0 items\n(the library stores menu 2 with no items: its 10-byte template is the header "
                         "alone)\n");
    const auto table = readAcceleratorTable(*findLibraryResource(ResourceKind::AcceleratorTable, 2));
    ASSERT_TRUE(table);
    r = run("accelerators");
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "accelerator table 2  code page 437  " + std::to_string(table->entries.size()) + " entries");
    std::getline(lines, line);
    for (std::size_t i = 0; i < table->entries.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        std::string entry, flags, key, kind, modifiers;
        unsigned command;
        // Kind and modifiers are read only to reach the command, so each must print as exactly one
        // word, even for an entry without modifiers.
        words >> entry >> flags >> key >> kind >> modifiers >> command;
        // Rows are numbered from 1 and the table from 0. Flags and key are printed in hex, the
        // command in decimal.
        EXPECT_EQ(std::stoul(entry), i + 1);
        EXPECT_EQ(std::stoul(flags, nullptr, 16), table->entries[i].flags);
        EXPECT_EQ(std::stoul(key, nullptr, 16), table->entries[i].key);
        EXPECT_EQ(command, table->entries[i].command);
    }
}

// A bundle holds the 16 strings from (bundle - 1) * 16: each row its slot,
// its string id and the text the string command gives for that id.
TEST_F(QrxnlResourceTest, AStringBundleShowsItsIdRangeSlotBySlot) {
    for (unsigned bundle : {6u, 7u}) {
        SCOPED_TRACE(bundle);
        test::ToolRun r = run("resource string-bundle " + std::to_string(bundle));
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);
        // Bundle 6 starts at (6 - 1) * 16 = 80 and ends at 95; bundle 7 goes on from 96 to 111.
        const unsigned first = (bundle - 1) * 16;
        EXPECT_EQ(line, "string bundle " + std::to_string(bundle) + "  ids " + std::to_string(first) + "-" +
                            std::to_string(first + 15) + "  code page 437");
        for (unsigned slot = 0; slot < 16; ++slot) {
            ASSERT_TRUE(std::getline(lines, line)) << slot;
            std::istringstream words(line);
            unsigned shownSlot = 0, id = 0;
            words >> shownSlot >> id;
            EXPECT_EQ(shownSlot, slot);
            EXPECT_EQ(id, first + slot);
            std::string text;
            // Skipping the padding first and then taking the rest of the line keeps a text with
            // blanks whole.
            std::getline(words >> std::ws, text);
            test::ToolRun string = run("string " + std::to_string(id));
            // For an empty slot only the slot number and id are checked, not what the string
            // command answers.
            if (text == "(empty)") continue;
            ASSERT_EQ(string.status, 0) << id;
            if (text.find('\\') == std::string::npos) {  // an escaped text is the quoting's to test
                // The string command ends its text with a newline, which is dropped before the
                // quotes are put round it.
                EXPECT_EQ(text, "\"" + string.out.substr(0, string.out.size() - 1) + "\"");
            }
        }
        EXPECT_FALSE(std::getline(lines, line)) << line;
    }
}

TEST_F(QrxnlResourceTest, ExitStatusesFollowTheOneScheme) {
    // Status 1 means the resource is absent, 3 a failed write and 64 a wrong command line. An id
    // of 70000 must be refused, not wrapped to 16 bits, where it would become 4464. A null text
    // means that only the status matters.
    struct { const char* arguments; int status; const char* says; } cases[] = {
        {"dialog 1", 1, "qrxnl: the library has no dialog 1\n"},
        {"dialog 8961", 1, "qrxnl: the library has no dialog 8961\n"},
        {"dialog", 64, "qrxnl: give a dialog id or --all\n"},
        {"dialog 8960 --all", 64, "qrxnl: give a dialog id or --all\n"},
        {"dialog 70000", 64, "qrxnl: dialog ids run from 0 to 65535\n"},
        {"draw 1 -o x.svg", 1, "qrxnl: the library has no dialog 1\n"},
        {"draw --all -o -", 64, nullptr},
        {"draw 9216", 64, nullptr},
        {"resource menu 3", 1, "qrxnl: the library has no menu 3\n"},
        {"resource accelerators 1 --hex", 1, "qrxnl: the library has no accelerators 1\n"},
        {"resource bogus 1", 64, nullptr},
        {"resource dialog 70000", 64, "qrxnl: resource ids run from 0 to 65535\n"},
        {"menu extra", 64, nullptr},
        {"dialog 8960 >/dev/full", 3, "qrxnl: cannot write standard output: No space left on device\n"},
        {"resource dialog 8960 --hex >/dev/full", 3, nullptr},
        {"accelerators >/dev/full", 3, nullptr},
        {"catalogue >/dev/full", 3, "qrxnl: cannot write standard output: No space left on device\n"},
        {"catalogue -o /dev/full", 3, "qrxnl: cannot write /dev/full: No space left on device\n"},
        {"draw 9216 -o /dev/full", 3, "qrxnl: cannot write /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        test::ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
        // Comparing a std::string with a null pointer is undefined, so rows without a text must
        // not reach the comparison. Where there is one, it is the whole of standard error.
        if (c.says) {
            EXPECT_EQ(r.err, c.says) << c.arguments;
        }
        // A command refused with 1 or 64 must leave standard output empty, so that a script
        // reading it gets no half table. The /dev/full rows fail while writing and are left out.
        if (c.status != 0 && std::string(c.arguments).find("/dev/full") == std::string::npos) {
            EXPECT_EQ(r.out, "") << c.arguments;
        }
    }
}

}  // namespace
}  // namespace qrx
