/*
 * Checks, on literal inputs alone, how a setting's text is split into parts and recognised as a
 * Zephos list, and which drive letter is left free.
 */
#include "zephos/setting_lists.h"

#include <gtest/gtest.h>

namespace qrx::zephos {
namespace {

TEST(SettingListsTest, AListSplitsIntoItsNonEmptyPartsInOrder) {
    const struct {
        const char* text;
        char separator;
        std::vector<std::string> parts;
    } cases[] = {
        {"", ';', {}},
        {"A", ';', {"A"}},
        {"C:\\A;D:\\BB;E:\\CCC", ';', {"C:\\A", "D:\\BB", "E:\\CCC"}},
        {";;/a::/bb/c:", ':', {";;/a", "/bb/c"}},
        {"::x::", ':', {"x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitList(c.text, c.separator), c.parts) << c.text;
}

// A backslash, a semicolon or a letter before a colon marks a Zephos list; the digit in "1:" does
// not, nor does an empty text.
TEST(SettingListsTest, AZephosListIsTellingFromALinuxOne) {
    for (const char* zephos : {"C:\\MSG", "MSG;X", "D:", "\\MSG"}) EXPECT_TRUE(looksLikeZephosList(zephos)) << zephos;
    for (const char* linux : {"/srv/msg:/opt/msg", "msg", "", "1:"}) EXPECT_FALSE(looksLikeZephosList(linux)) << linux;
}

// The search runs down from Z and ends at D: with D to Z mapped the answer is 0, though A, B and C
// are unmapped.
TEST(SettingListsTest, TheBuiltInFilesTakeTheLastLetterNotMapped) {
    KernelConfig config;
    EXPECT_EQ(freeDriveLetter(config), 'Z');
    config.drives = {{'Z', "/z"}, {'Y', "/y"}, {'C', "/"}};
    EXPECT_EQ(freeDriveLetter(config), 'X');
    config.drives.clear();
    for (char letter = 'D'; letter <= 'Z'; ++letter) config.drives.emplace_back(letter, "/");
    EXPECT_EQ(freeDriveLetter(config), 0);
}

}  // namespace
}  // namespace qrx::zephos
