// The dialog compiler on small data files: what it makes of a good one and
// the file and line it names for each fault, above all a style word that
// its kind and options do not make.
#include <gtest/gtest.h>

#include "tests/support/resource_compile.h"

#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "tests/support/temp_dir.h"
#include "tools/resgen/resgen.h"

namespace qrx {
namespace {

const std::string kFrame =
    "dialog 5\n"
    "title \"A \\\"b\\\"\\tc\"\n"
    "position 3 -4\n"
    "size 100 50\n"
    "created hidden\n"
    "frame-style 0x14000090\n"
    "creation-word 0x00000003\n"
    "code-page 437\n";

using test::Compiled;

// The name is part of what is tested: a source that says "dialog 5" has to be called 5.txt, and
// the table below has a case that breaks this.
Compiled compile(const std::string& name, const std::string& text) {
    return test::compileResources(&resgen::compileDialogs, {{"dialogs/" + name, text}});
}

TEST(DialogGeneratorTest, CompilesFrameAndControlsInOrder) {
    // The ids run 9, 8, 7, so a compiler that sorted its controls by id would fail the comparisons
    // below. The "#" line and the blank one must add no control.
    const auto c = compile("5.txt", kFrame +
                                        "# a comment\n\n"
                                        "control multi-line-edit 9 \"\" 1 2 3 4 0x80020037 tab-stop word-wrap border "
                                        "vertical-scroll-bar read-only ignores-tab\n"
                                        "control default-push-button 8 \"~OK\" -5 6 7 8 0x80030C00 group-start tab-stop "
                                        "no-pointer-focus\n"
                                        "control system-icon 7 \"#3\" 0 0 21 16 0x8000000B -\n");
    ASSERT_TRUE(c.ok) << c.error;
    // Stops the test here if nothing came out, since the next lines index the first resource.
    ASSERT_EQ(c.out.size(), 1u);
    EXPECT_EQ(c.out[0].kind, ResourceKind::Dialog);
    EXPECT_EQ(c.out[0].id, 5);
    const auto t = readDialogTemplate(c.out[0].bytes);
    ASSERT_TRUE(t);
    // The source spells the quotes and the tab as escapes, a backslash before each; the template
    // must hold the plain characters.
    EXPECT_EQ(t->title, "A \"b\"\tc");
    EXPECT_EQ(t->x, 3);
    EXPECT_EQ(t->y, -4);
    EXPECT_FALSE(t->createdVisible());
    EXPECT_EQ(t->creationWord, 3u);
    ASSERT_EQ(t->controls.size(), 3u);
    // Controls are compared whole, so kind, id, text, place, size and style word are checked
    // together. The option words have no place in this comparison other than the style word.
    EXPECT_EQ(t->controls[0], (DialogControl{ControlKind::MultiLineEdit, 9, "", 1, 2, 3, 4, 0x80020037}));
    EXPECT_EQ(t->controls[1], (DialogControl{ControlKind::DefaultPushButton, 8, "~OK", -5, 6, 7, 8, 0x80030C00}));
    EXPECT_EQ(t->controls[2], (DialogControl{ControlKind::SystemIcon, 7, "#3", 0, 0, 21, 16, 0x8000000B}));
}

TEST(DialogGeneratorTest, NamesTheFileAndLineOfEachFault) {
    const std::string good = "control static-text 6 \"x\" 1 2 3 4 0x80010101 group-start centred\n";
    // In the style word cases the message gives the written word first and then, in parentheses,
    // the one made from kind and options: 0x80010001 lacks the 0x100 that 0x80010101 has. A width
    // of -3 is refused, though an x of -5 compiles in the test above. A missing line has no number
    // to name, so that message has the file alone.
    const struct {
        std::string file, data;
        const char* expect;  // a part of the message
    } cases[] = {
        {"5.txt", kFrame + "control static-text 6 \"x\" 1 2 3 4 0x80010001 group-start centred\n",
         "5.txt:9: the style word 0x80010001 is not what the kind and options make (0x80010101)"},
        {"5.txt", kFrame + "control help-push-button 6 \"Help\" 1 2 3 4 0x80000100 no-pointer-focus\n",
         "5.txt:9: the style word 0x80000100 is not what the kind and options make (0x80000900)"},
        {"5.txt", kFrame + "control entry-field 6 \"\" 1 2 3 4 0x80000100 centred\n",
         "5.txt:9: \"centred\" is not an option of a entry-field"},
        {"5.txt", kFrame + "control static-text 6 \"x\" 1 2 3 4 0x80010101 centred group-start centred\n",
         "5.txt:9: option \"centred\" given twice"},
        {"5.txt", kFrame + "control button 6 \"x\" 1 2 3 4 0x80000000 -\n", "5.txt:9: unknown control kind"},
        {"5.txt", kFrame + good + "control check-box 6 \"y\" 1 2 3 4 0x80000002 -\n",
         "5.txt:10: control id 6 used twice"},
        {"5.txt", kFrame + "control check-box 6 \"~a~b\" 1 2 3 4 0x80000002 -\n", "5.txt:9: a text with more than one"},
        {"5.txt", kFrame + "control check-box 6 \"ab~\" 1 2 3 4 0x80000002 -\n", "5.txt:9: a \"~\" that marks no letter"},
        {"5.txt", kFrame + "control check-box 6 \"a\\nb\" 1 2 3 4 0x80000002 -\n", "5.txt:9: unknown escape \\n"},
        {"5.txt", kFrame + "control check-box 6 \"ab 1 2 3 4 0x80000002 -\n", "5.txt:9: a text has no closing quote"},
        {"5.txt", kFrame + "control check-box 6 \"caf\xe9\" 1 2 3 4 0x80000002 -\n", "5.txt:9: a text byte outside"},
        {"5.txt", kFrame + "control check-box 6 \"a\" 1 40000 3 4 0x80000002 -\n", "5.txt:9: expected x, y"},
        {"5.txt", kFrame + "control check-box 6 \"a\" 1 2 -3 4 0x80000002 -\n", "5.txt:9: expected x, y"},
        {"5.txt", kFrame + "control check-box 6 \"a\" 1 2 3 4 80000002 -\n", "5.txt:9: expected the style word"},
        {"5.txt", kFrame + "control check-box 6 \"a\" 1 2 3 4 0x80000002\n", "5.txt:9: not a dialog line"},
        {"5.txt", kFrame + "size 1 2\n", "5.txt:9: \"size\" given twice"},
        {"6.txt", kFrame, "6.txt:1: dialog 5 is not in its own file 5.txt"},
        {"5.txt", kFrame.substr(0, kFrame.find("size")) + kFrame.substr(kFrame.find("created")), "5.txt: no \"size\" line"},
        {"5.txt", std::string(kFrame).replace(kFrame.find("hidden"), 6, "visible"), "\"created\" and the frame style"},
        {"5.txt", std::string(kFrame).replace(kFrame.find("437"), 3, "850"), "5.txt:8: every template records code page 437"},
        {"5.txt", kFrame + "control check-box 6 \"a\" 1 2 3 4 0x80000002 -\r\n", "5.txt:9: a CR"},
    };
    for (const auto& c : cases) {
        const auto r = compile(c.file, c.data);
        // Nearly all cases share the name 5.txt, so the data is printed to tell which one failed.
        // The checks do not stop the loop, and the remaining cases still run.
        EXPECT_FALSE(r.ok) << c.data;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.data << "\n  gave: " << r.error;
    }
}

}  // namespace
}  // namespace qrx
