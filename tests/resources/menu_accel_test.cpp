// Menu 2 and accelerator table 2: their exact stored forms, the decoders'
// refusal of anything else, the compiler's faults, and both served to a
// process through the library's module handle.
#include <gtest/gtest.h>

#include "tests/support/resource_compile.h"

#include <vector>

#include "frame/far_access.h"
#include "resources/menu_accel.h"
#include "resources/resource.h"
#include "tests/support/library_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/resgen/resgen.h"

namespace qrx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stored forms, byte for byte, as the tools expect them.
const Bytes kMenu2 = {10, 0, 0, 0, 0xB5, 0x01, 4, 0, 0, 0};
// All fields are 16-bit words with the low byte first. The count 2 and code page 0x01B5 (437)
// lead, then each entry gives flags, key and command in six bytes, so two entries make 4 + 2 * 6 =
// 16 bytes.
const Bytes kAccel2 = {2, 0, 0xB5, 0x01, 0x02, 0, 0x24, 0, 0x0E, 0x20, 0x02, 0, 0x24, 0, 0x08, 0x20};

// Copies the library's bytes so that they compare directly with the constants above. A missing
// resource comes back as an empty vector, which makes the caller's comparison fail instead of
// dereferencing an empty result.
Bytes stored(ResourceKind kind, std::uint16_t id) {
    auto bytes = findLibraryResource(kind, id);
    if (!bytes) return {};
    return {bytes->begin(), bytes->end()};
}

// The library's copy, the decoder and the encoder are all held to the same ten bytes. Encoding the
// decoded menu again shows that the decoded form loses nothing the stored form needs.
TEST(MenuTest, Menu2IsTheEmptyMenuInItsStoredForm) {
    EXPECT_EQ(stored(ResourceKind::Menu, 2), kMenu2);
    const auto menu = readMenuTemplate(kMenu2);
    // Stops here when decoding fails, because the lines below dereference the result.
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->itemCount, 0);
    EXPECT_EQ(menu->codePage, 437);
    EXPECT_EQ(encodeMenuTemplate(*menu), kMenu2);
    // The look-up must match the id as well as the kind, so menu 2 must not answer for a
    // neighbouring id.
    EXPECT_FALSE(findLibraryResource(ResourceKind::Menu, 1));
}

// Each row breaks one rule. In the 12-byte and nine-byte rows the length field agrees with the
// real size, so comparing those two is not enough: the decoder must insist on ten bytes. The
// high-byte row keeps the low byte right, so the upper length bytes must be read too.
TEST(MenuTest, DecoderRefusesAnythingButAnItemlessMenu) {
    const struct {
        const char* fault;
        Bytes bytes;
    } cases[] = {
        {"one item claimed", {10, 0, 0, 0, 0xB5, 0x01, 4, 0, 1, 0}},
        {"total length 12", {12, 0, 0, 0, 0xB5, 0x01, 4, 0, 0, 0, 0, 0}},
        {"length word disagrees", {11, 0, 0, 0, 0xB5, 0x01, 4, 0, 0, 0}},
        {"high length byte", {10, 0, 0, 1, 0xB5, 0x01, 4, 0, 0, 0}},
        {"nine bytes", {9, 0, 0, 0, 0xB5, 0x01, 4, 0, 0}},
        {"empty", {}},
    };
    for (const auto& c : cases) EXPECT_FALSE(readMenuTemplate(c.bytes)) << c.fault;
}

// Both entries bind the same key, so their order is part of what is stored. The test therefore
// checks the commands by position, not as a set.
TEST(AcceleratorTest, Table2BindsF5To8206Then8200) {
    EXPECT_EQ(stored(ResourceKind::AcceleratorTable, 2), kAccel2);
    const auto table = readAcceleratorTable(kAccel2);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->codePage, 437);
    // Fatal on a mismatch, because entries 0 and 1 are indexed below.
    ASSERT_EQ(table->entries.size(), 2u);
    for (const auto& e : table->entries) {
        EXPECT_EQ(e.key, kVirtualKeyF5);
        EXPECT_EQ(e.flags, kAccelVirtualKey) << "a virtual key, no modifier, system or help bit";
    }
    // The command's low byte comes first: 0x0E, 0x20 is 0x200E, or 8206, and the 0x08, 0x20 of the
    // next entry is 8200.
    EXPECT_EQ(table->entries[0].command, 8206);
    EXPECT_EQ(table->entries[1].command, 8200);
    EXPECT_EQ(encodeAcceleratorTable(*table), kAccel2);
}

// The size must be exactly 4 + 6 * count. Three entries would need 22 bytes and one entry 10, but
// both rows hold 16, so neither a shortage nor a surplus passes. The half entry has 7 bytes where
// 10 are needed.
TEST(AcceleratorTest, DecoderRefusesACountThatDisagreesWithTheBytes) {
    const struct {
        const char* fault;
        Bytes bytes;
    } cases[] = {
        {"three entries claimed", {3, 0, 0xB5, 0x01, 2, 0, 0x24, 0, 0x0E, 0x20, 2, 0, 0x24, 0, 0x08, 0x20}},
        {"one entry claimed", {1, 0, 0xB5, 0x01, 2, 0, 0x24, 0, 0x0E, 0x20, 2, 0, 0x24, 0, 0x08, 0x20}},
        {"half an entry", {1, 0, 0xB5, 0x01, 2, 0, 0x24}},
        {"no code page", {0, 0}},
    };
    for (const auto& c : cases) EXPECT_FALSE(readAcceleratorTable(c.bytes)) << c.fault;
    // A count of zero with the code page present is a valid table. It must decode to an empty
    // list, which callers can tell apart from a refusal.
    const auto none = readAcceleratorTable(Bytes{0, 0, 0xB5, 0x01});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->entries.empty());
}

using test::Compiled;

// Compiles a single data file. The file name matters as much as the text, since the compiler
// compares the id in the name with the id inside.
Compiled compile(const std::string& name, const std::string& text) {
    return test::compileResources(&resgen::compileMenusAndAccelerators, {{name, text}});
}

// The expected texts are fragments of the message, most with the line number in front. A file that
// lacks its code-page line has no faulty line to point at, so that row expects the wording alone.
// 0x10000 is one more than a 16-bit key can hold.
TEST(MenuAndAcceleratorGeneratorTest, NamesTheFileAndLineOfEachFault) {
    const struct {
        std::string file, data;
        const char* expect;
    } cases[] = {
        {"menu_2.txt", "menu 2\ncode-page 437\nitem 1 \"~File\"\n", "menu_2.txt:3: menu items have no stored form"},
        {"menu_3.txt", "menu 2\ncode-page 437\n", "menu_3.txt:1: the menu id must match"},
        {"menu_2.txt", "menu 2\n", "needs a \"menu ID\" and a \"code-page 437\""},
        {"accelerators_2.txt", "accelerators 2\ncode-page 437\nentry 0x24 shift 8206\n",
         "accelerators_2.txt:3: \"shift\" is not a flag"},
        {"accelerators_2.txt", "accelerators 2\ncode-page 850\n", "accelerators_2.txt:2: the table records code page 437"},
        {"accelerators_2.txt", "accelerators 2\ncode-page 437\nentry 0x10000 virtual-key 1\n",
         "accelerators_2.txt:3: expected entry KEY"},
    };
    for (const auto& c : cases) {
        const auto r = compile(c.file, c.data);
        // Failure and message are checked separately, so a compile that stops for another reason
        // still fails the test.
        EXPECT_FALSE(r.ok) << c.data;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.data << "\n  gave: " << r.error;
    }
}

class MenuServedTest : public test::LibraryFixture {};

// A resource as a tool gets it: through the handle in NlModuleHandle and
// the kernel's resource service, into a read-only segment.
TEST_F(MenuServedTest, MenuAndTableComeThroughTheModuleHandle) {
    boot();
    const std::uint16_t handle = main.publishedHandle();
    const struct {
        ResourceKind kind;
        // A reference is enough here, because the constants at namespace scope outlive the table.
        const Bytes& bytes;
    } cases[] = {{ResourceKind::Menu, kMenu2}, {ResourceKind::AcceleratorTable, kAccel2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Asks the process directly first. If this agrees and the service call below does not, the
        // fault lies in the service or the segment and not in the look-up.
        const auto direct = main.process->resource(handle, static_cast<std::uint16_t>(c.kind), 2);
        ASSERT_TRUE(direct);
        EXPECT_EQ(Bytes(direct->begin(), direct->end()), c.bytes);

        // A two-byte cell in the process's memory, into which the service writes the selector of
        // the resource's segment.
        FarPtr out = main.bytes(2);
        ASSERT_EQ(main.thread->HostGetResource(handle, static_cast<std::uint16_t>(c.kind), 2, out), 0);
        const auto view = main.process->segments().segment(main.word(out));
        ASSERT_TRUE(view.present);
        EXPECT_FALSE(view.writable);
        // Comparing the whole segment also checks its size, so padding after the resource would
        // fail.
        EXPECT_EQ(Bytes(view.base, view.base + view.size), c.bytes);
        // An id that does not exist must give error 1812 for both kinds. The cell can be used
        // again because its selector has already been read.
        EXPECT_EQ(main.thread->HostGetResource(handle, static_cast<std::uint16_t>(c.kind), 3, out), 1812)
            << "no resource 3";
    }
}

}  // namespace
}  // namespace qrx
