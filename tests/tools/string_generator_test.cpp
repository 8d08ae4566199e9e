// The string compiler on small data directories: what it accepts, the stored
// form it makes, and the line it names for each fault.
#include <gtest/gtest.h>

#include "tests/support/resource_compile.h"

#include <string>
#include <vector>

#include "resources/string_bundle.h"
#include "tests/support/temp_dir.h"
#include "tools/resgen/resgen.h"

namespace qrx {
namespace {

using test::Compiled;

Compiled compile(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& file : files) file.first = "strings/" + file.first;
    return test::compileResources(&resgen::compileStrings, files);
}

TEST(StringGeneratorTest, GroupsTextsIntoTheBundlesThatHoldThem) {
    const std::string longest(254, 'w');
    Compiled c = compile({{"a.txt", "# comment\n\n17 \"A \\\"q\\\" \\\\ b\"\n65535 \"last\"\r\n"},
                          {"b.txt", "31 \"" + longest + "\"\n16 \"Tab\\there\"\n"}});
    ASSERT_TRUE(c.ok) << c.error;
    ASSERT_EQ(c.out.size(), 2u);
    EXPECT_EQ(c.out[0].id, 2);  // ids 16-31
    EXPECT_EQ(c.out[1].id, 4096);
    for (const auto& r : c.out) EXPECT_EQ(r.kind, ResourceKind::StringBundle);

    const auto texts = bundleTexts(c.out[0].bytes);
    ASSERT_TRUE(texts);
    EXPECT_EQ((*texts)[0], "Tab\there");
    EXPECT_EQ((*texts)[1], "A \"q\" \\ b");
    EXPECT_EQ((*texts)[15], longest);
    for (unsigned slot = 2; slot < 15; ++slot) EXPECT_EQ((*texts)[slot], "") << slot;
    EXPECT_EQ(c.out[0].bytes.size(), 2 + 16 * 2 + (8 + 9 + 254));
    EXPECT_EQ(bundleText(c.out[1].bytes, 15), "last");
    EXPECT_EQ(bundleText(c.out[1].bytes, 0), "");
}

TEST(StringGeneratorTest, NamesTheFileAndLineOfEachFault) {
    const struct {
        std::string data;
        const char* expect;  // a part of the message
    } cases[] = {
        {"1 \"ok\"\n2 \"bad \\n\"\n", "b.txt:2: unknown escape"},
        {"1 \"caf\xe9\"\n", "b.txt:1: byte 0xe9"},
        {"1 \"line\x0d end\"\n", "b.txt:1: byte 0xd"},
        {"1 \"" + std::string(255, 'x') + "\"\n", "b.txt:1: the text has 255 characters"},
        {"65536 \"x\"\n", "above 65535"},
        {"1 \"\"\n", "b.txt:1: an empty text"},
        {"1 \"open\n", "no closing quote"},
        {"1 \"x\" trailing\n", "after the closing quote"},
        {"1  \"x\"\n", "one blank"},
        {"x1 \"x\"\n", "decimal string id"},
        {"94 \"again\"\n", "b.txt:1: string id 94 is already defined at a.txt:2"},
    };
    for (const auto& c : cases) {
        Compiled r = compile({{"a.txt", "# first\n94 \"Quorix Help\"\n"}, {"b.txt", c.data}});
        EXPECT_FALSE(r.ok) << c.data;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.data << " gave: " << r.error;
    }
}

}  // namespace
}  // namespace qrx
