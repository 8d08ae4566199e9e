// Insertion points as the kernel fills them.
#include "tools/po/insertion_points.h"

#include <gtest/gtest.h>

namespace qrx::po {
namespace {

// The cases show that one digit is taken, so "%12" gives %1, and that "%%" is no escape, so "%%1"
// still holds %1.
TEST(InsertionPointsTest, APercentSignAndADigitOneToNineIsAPoint) {
    struct Case {
        const char* text;
        const char* points;
    } cases[] = {
        {"no points", "none"},       {"%1 and %2", "%1 %2"},   {"%2 before %1, %1 again", "%1 %2"},
        {"%0 %a %% 100%", "none"},   {"%%1", "%1"},            {"%12", "%1"},
        {"ends in %", "none"},       {"%9%8", "%8 %9"},
    };
    // Points are described in ascending order without repeats: "%2 before %1, %1 again" gives "%1
    // %2", and a text without points gives "none".
    for (const Case& c : cases) EXPECT_EQ(describeInsertionPoints(insertionPoints(c.text)), c.points) << c.text;
}

// A text that is part of a longer one ends where it ends: a "%" as its
// last character is no point, whatever byte follows it outside.
TEST(InsertionPointsTest, AViewEndsAtItsOwnLength) {
    const std::string_view whole = "cut %1";
    EXPECT_EQ(insertionPoints(whole.substr(0, 5)), 0u);
    EXPECT_EQ(insertionPoints(whole), 1u << 1);
}

}  // namespace
}  // namespace qrx::po
