// The twelve dialog templates the library carries: every frame and control
// as the data files and the product define them, the facts that tie dialogs
// together, and the reader's refusal of every malformed stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace qrx {
namespace {

// The per-dialog tests loop over this list, while the frame test has its own table of ids. Only
// that table's length is checked against the library, so a new dialog needs a row there and an id
// here; an id left out here is passed over by the loops without a failure.
constexpr std::uint16_t kDialogIds[] = {8960, 9216, 10496, 12288, 12544, 14592,
                                        16896, 17664, 18176, 18432, 21504, 21760};

// Looks the dialog up and decodes it, so a test can work on the result directly. A fatal assertion
// cannot stand in a function that returns a value; a missing or refused dialog is therefore
// recorded as a failure and an empty template returned, and the caller runs on with it.
DialogTemplate stored(std::uint16_t id) {
    const auto bytes = findLibraryResource(ResourceKind::Dialog, id);
    if (!bytes) {
        ADD_FAILURE() << "no dialog " << id;
        return {};
    }
    // The reader's reason goes into the failure message, which tells which rule the stored form
    // broke.
    std::string why;
    auto t = readDialogTemplate(*bytes, &why);
    if (!t) {
        ADD_FAILURE() << "dialog " << id << ": " << why;
        return {};
    }
    return *t;
}

// Gives the first control with this id in stored order, or null when there is none. The pointer
// leads into t.controls, so the template must outlive it.
const DialogControl* control(const DialogTemplate& t, std::uint16_t id) {
    for (const auto& c : t.controls)
        if (c.id == id) return &c;
    return nullptr;
}

// A kind without an entry reads as "?", so a comparison with a data file's word fails as text
// instead of going through a null pointer.
std::string_view kindName(ControlKind k) {
    const auto* info = controlKindInfo(k);
    return info ? info->name : "?";
}

// A control line of a data file, read here with a parser of the test's own
// so that a fault in the generator's cannot hide itself.
struct DataControl {
    // The text is held without the mark that splitQuoted puts in front of it.
    std::string kind, text;
    // Wider than the template's own fields, so a number in the data file that does not fit shows
    // as a mismatch. A 65537 cut to 16 bits would pass as 1.
    long id = 0, x = 0, y = 0, cx = 0, cy = 0;
    unsigned long style = 0;
    // A set, because the order in which a line names its options carries no meaning for the
    // comparison.
    std::set<std::string> options;
    int line = 0;
};

// Splits at spaces, except inside double quotes. The line title "A b" gives two words: title, and
// A b with one quote mark in front. Callers drop that mark with substr(1).
std::vector<std::string> splitQuoted(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string w;
        if (line[i] == '"') {
            // Starts by stepping over the opening quote and stops at the closing one, or at the
            // end of the line if there is none.
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash takes the next character as it stands, except that \t gives a tab.
                // An escaped quote therefore does not end the text.
                if (line[i] == '\\') {
                    ++i;
                    w += line[i] == 't' ? '\t' : line[i];
                } else {
                    w += line[i];
                }
            }
            // Steps over the closing quote. After an unclosed text this leaves i past the end,
            // which the outer loop's test also takes as finished.
            ++i;
            w = "\"" + w;  // marks a quoted text, even an empty one
        } else {
            while (i < line.size() && line[i] != ' ') w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

// Returns the controls in the order of the file's lines, which the caller compares by position.
// The title comes back through the parameter, which stays as it was if the file has no title line.
std::vector<DataControl> dataControls(std::uint16_t id, std::string& title) {
    const auto file = std::filesystem::path(QRX_SOURCE_DIR) / "resources" /
                      "dialogs" / (std::to_string(id) + ".txt");
    std::ifstream in(file);
    // Records an unreadable file and goes on. The list is then empty, and the caller's comparison
    // of control counts stops that test.
    EXPECT_TRUE(in) << file;
    std::vector<DataControl> out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const auto w = splitQuoted(line);
        // An empty title is still two words, the second being the quote mark alone, and substr(1)
        // turns it into the empty string.
        if (w.size() == 2 && w[0] == "title") title = w[1].substr(1);
        if (w.empty() || w[0] != "control") continue;
        EXPECT_GE(w.size(), 10u) << file << ":" << n;
        // The expectation above only records a short line. This test keeps the code below from
        // indexing words that are not there.
        if (w.size() < 10) continue;
        // The words after "control" are kind, id, text, x, y, cx, cy, the style in hexadecimal,
        // and then the options.
        DataControl c{.kind = w[1], .text = w[3].substr(1), .id = std::stol(w[2]), .x = std::stol(w[4]),
                      .y = std::stol(w[5]), .cx = std::stol(w[6]), .cy = std::stol(w[7]),
                      .style = std::stoul(w[8], nullptr, 16), .line = n};
        // A control without options writes "-" to fill the tenth word, so the set stays empty for
        // it.
        for (std::size_t i = 9; i < w.size(); ++i)
            if (w[i] != "-") c.options.insert(w[i]);
        out.push_back(c);
    }
    return out;
}

// Holds each frame to a table written out by hand, independent of the data files. In the rows the
// three dialogs that are not visible have the frame style 0x14000090 and the others 0x94000090, so
// the two columns have to be changed together.
TEST(DialogTemplateTest, EveryFrameIsAsTheProductDefinesIt) {
    const struct {
        std::uint16_t id;
        const char* title;
        std::int16_t x, y;
        std::uint16_t cx, cy;
        bool visible;
        std::uint32_t frameStyle, creationWord;
        std::size_t controls;
    } frames[] = {
        {8960, "Message Console - Hardware Information", 14, -62, 301, 187, true, 0x94000090, 0x80000003, 16},
        {9216, "Message Console - Configuration", 33, -74, 331, 196, true, 0x94000090, 0x80000003, 20},
        {10496, "Quorix PRODUCT INFORMATION", 32, 32, 200, 88, true, 0x94000090, 0x80000003, 6},
        {12288, "", 13, -5, 297, 190, false, 0x14000090, 0x80000003, 13},
        {12544, "FIND", 69, 74, 238, 65, true, 0x94000090, 0x80000003, 5},
        {14592, "Set Font", 0, 0, 253, 178, true, 0x94000090, 0x80000003, 14},
        {16896, "Waiting...", 100, 100, 150, 38, true, 0x94000090, 0x80004003, 3},
        {17664, "Message Log Formatter - Details", 5, -63, 342, 184, true, 0x94000090, 0x80000003, 25},
        {18176, "Message Log Formatter - Include", 60, -26, 263, 220, true, 0x94000090, 0x80000003, 25},
        {18432, "", 23, -59, 298, 206, false, 0x14000090, 0x80000003, 12},
        {21504, "", 9, 16, 315, 136, true, 0x94000090, 0x00000003, 9},
        {21760, "Dump Formatter - File EXPAND Details", 0, 0, 305, 180, false, 0x14000090, 0x80000003, 11},
    };
    std::size_t dialogs = 0;
    // Each comparison adds 0 or 1, which counts the library's dialogs. A dialog without a row in
    // the table fails the check that follows.
    for (const auto& r : libraryResources()) dialogs += r.kind == ResourceKind::Dialog;
    EXPECT_EQ(dialogs, std::size(frames));
    for (const auto& f : frames) {
        SCOPED_TRACE(f.id);
        const auto t = stored(f.id);
        EXPECT_EQ(t.id, f.id);
        EXPECT_EQ(t.codePage, 437);
        EXPECT_EQ(t.title, f.title);
        EXPECT_EQ(t.x, f.x);
        EXPECT_EQ(t.y, f.y);
        EXPECT_EQ(t.cx, f.cx);
        EXPECT_EQ(t.cy, f.cy);
        EXPECT_EQ(t.createdVisible(), f.visible);
        EXPECT_EQ(t.frameStyle, f.frameStyle);
        EXPECT_EQ(t.creationWord, f.creationWord);
        EXPECT_EQ(t.controls.size(), f.controls);
    }
}

// Compares the library with the data files control by control and by position, so a changed order
// fails as well as a changed value.
TEST(DialogTemplateTest, EveryControlIsAsItsDataFileGivesIt) {
    for (std::uint16_t id : kDialogIds) {
        std::string title;
        const auto data = dataControls(id, title);
        const auto t = stored(id);
        EXPECT_EQ(t.title, title) << id;
        // Fatal, because the loop below indexes the template's controls by the data file's count.
        ASSERT_EQ(t.controls.size(), data.size()) << id;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const auto& d = data[i];
            const auto& c = t.controls[i];
            // Names the data file and line in failures, in the form 8960.txt:12.
            SCOPED_TRACE(testing::Message() << id << ".txt:" << d.line);
            EXPECT_EQ(kindName(c.kind), d.kind);
            EXPECT_EQ(c.id, d.id);
            EXPECT_EQ(c.text, d.text);
            EXPECT_EQ(c.x, d.x);
            EXPECT_EQ(c.y, d.y);
            EXPECT_EQ(c.cx, d.cx);
            EXPECT_EQ(c.cy, d.cy);
            EXPECT_EQ(c.style, d.style);
            // The style word is turned back into option names, which ties the names in the file to
            // the bits beside them: a line whose hexadecimal style and options disagree fails here
            // even if the style itself matches.
            const auto names = controlOptionNames(c.kind, c.style);
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), d.options);
        }
    }
}

TEST(DialogTemplateTest, EveryStyleWordIsVisibleKindAndOptions) {
    for (std::uint16_t id : kDialogIds) {
        // The range binds to a member of the returned temporary, which keeps the whole template
        // alive for the loop. Before C++23 a function returning a reference into the temporary
        // would not do so.
        for (const auto& c : stored(id).controls) {
            SCOPED_TRACE(testing::Message() << id << " control " << c.id << " " << kindName(c.kind));
            EXPECT_TRUE(c.style & kControlVisible);
            // The kind's bits may be more than one or none, so the masked value is compared with
            // the full pattern and not merely with zero.
            EXPECT_EQ(c.style & controlKindInfo(c.kind)->kindBits, controlKindInfo(c.kind)->kindBits);
            EXPECT_EQ(unexplainedStyleBits(c.kind, c.style), 0u) << std::hex << c.style;
        }
    }
}

TEST(DialogTemplateTest, OpenAndSaveAsShareTheirCommonControlIds) {
    // Both templates are held in locals because control() returns pointers into them.
    const auto open = stored(12288), saveAs = stored(18432);
    for (std::uint16_t id : {12289, 12290, 12291, 12292, 12295, 12296, 12298, 12299}) {
        const auto *a = control(open, id), *b = control(saveAs, id);
        ASSERT_TRUE(a && b) << id;
        EXPECT_EQ(a->text, b->text) << id;
        // 12292 has the same id and text in both dialogs but a different kind, which the last
        // checks of this test pin down.
        if (id != 12292) {
            EXPECT_EQ(a->kind, b->kind) << id;
        }
    }
    EXPECT_EQ(control(open, 12289)->text, "File name");
    EXPECT_EQ(control(open, 12298)->text, "Cancel");
    // The current directory: shown in the open dialog, a read-only field in save-as.
    EXPECT_EQ(control(open, 12292)->kind, ControlKind::StaticText);
    EXPECT_EQ(control(saveAs, 12292)->kind, ControlKind::EntryField);
    const auto names = controlOptionNames(ControlKind::EntryField, control(saveAs, 12292)->style);
    EXPECT_NE(std::find(names.begin(), names.end(), "read-only"), names.end());
}

// Besides the statics 400 and 401, the save-as dialog's controls that it
// shares with the open dialog keep the open dialog's ids (block 0x30).
TEST(DialogTemplateTest, OnlyStatics400And401AndTheSharedIdsLieOutsideTheirDialogsBlock) {
    // Keyed by dialog and control id, with a list of texts, so an id used twice in one dialog
    // shows up as a second text.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<std::string>> outside;
    std::set<std::uint16_t> borrowed;
    for (std::uint16_t id : kDialogIds)
        for (const auto& c : stored(id).controls) {
            // A dialog's block is the high byte of its id. For 12288 that is 48, which 12289
            // shares; for 400 it is 1, so 400 lies outside.
            if ((c.id >> 8) == (id >> 8)) continue;
            // The exception holds for the save-as dialog alone. In another dialog an id from block
            // 48 would be treated as a stray and would have to be a static text.
            if (id == 18432 && (c.id >> 8) == (12288 >> 8)) {
                borrowed.insert(c.id);
                continue;
            }
            EXPECT_EQ(c.kind, ControlKind::StaticText) << id << " control " << c.id;
            outside[{id, c.id}].push_back(c.text);
        }
    EXPECT_EQ(borrowed, (std::set<std::uint16_t>{12289, 12290, 12291, 12292, 12295, 12296, 12298, 12299}));
    const std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<std::string>> expected = {
        {{8960, 400}, {"Model Number"}},
        {{9216, 400}, {"[8-99]"}},
        {{9216, 401}, {"[8-99]"}},
        {{12544, 400}, {"~Search String"}},
    };
    // Comparing whole maps fails on a stray id that is new and on an expected one that has gone.
    EXPECT_EQ(outside, expected);
    // 400 comes before 401 in 9216: the first and second range.
    const auto config = stored(9216);
    // Both pointers lead into the same vector, so comparing them compares the controls' positions.
    EXPECT_LT(control(config, 400), control(config, 401));
}

TEST(DialogTemplateTest, DefaultAndHelpPushButtons) {
    std::map<std::uint16_t, std::vector<std::string>> defaults;
    for (std::uint16_t id : kDialogIds) {
        // Creates an empty entry even for a dialog without a default button. Without it such a
        // dialog would be missing from the map, and the loop over the map below would not notice a
        // lost button.
        defaults[id];
        for (const auto& c : stored(id).controls) {
            if (c.kind == ControlKind::DefaultPushButton) defaults[id].push_back(c.text);
            if (c.kind == ControlKind::HelpPushButton) {
                EXPECT_EQ(c.text, "Help") << id;
                // 12544's Help takes the focus when clicked; no other does.
                EXPECT_EQ((c.style & 0x0800) == 0, id == 12544) << id << " " << std::hex << c.style;
            }
        }
    }
    EXPECT_EQ(defaults[17664], std::vector<std::string>{"Cancel"});
    // These three have no default button; the loop below holds the other nine to exactly one.
    for (std::uint16_t none : {8960, 14592, 16896}) EXPECT_TRUE(defaults[none].empty()) << none;
    for (auto& [id, texts] : defaults)
        if (id != 8960 && id != 14592 && id != 16896) {
            EXPECT_EQ(texts.size(), 1u) << id;
        }
    EXPECT_EQ(control(stored(12544), 12549)->style, 0x80000100u);
}

// Collects the ids that show each property and compares whole sets, so a dialog that gains the
// property fails just as one that loses it.
TEST(DialogTemplateTest, FrameEdgeCases) {
    std::set<std::uint16_t> negativeY, hidden, creationBit31Clear, icon;
    for (std::uint16_t id : kDialogIds) {
        const auto t = stored(id);
        // Depends on y being read as signed: the -62 of dialog 8960 would be 65474 as an unsigned
        // 16-bit value.
        if (t.y < 0) negativeY.insert(id);
        if (!t.createdVisible()) hidden.insert(id);
        // Dialog 21504 has the creation word 0x00000003 where the others have bit 31 set.
        if (!(t.creationWord & 0x80000000)) creationBit31Clear.insert(id);
        if (t.creationWord & 0x00004000) icon.insert(id);
    }
    EXPECT_EQ(negativeY, (std::set<std::uint16_t>{8960, 9216, 12288, 17664, 18176, 18432}));
    EXPECT_EQ(hidden, (std::set<std::uint16_t>{12288, 18432, 21760}));
    EXPECT_EQ(creationBit31Clear, std::set<std::uint16_t>{21504});
    EXPECT_EQ(icon, std::set<std::uint16_t>{16896});
}

TEST(DialogTemplateTest, ControlEdgeCases) {
    const auto confirm = stored(21504);
    // These two controls occupy the same rectangle, so the position and size of both are pinned
    // below; moving just one of them fails.
    const auto *a = control(confirm, 21513), *b = control(confirm, 21514);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::tuple(a->x, a->y, a->cx, a->cy), std::tuple(35, 65, 250, 30));
    EXPECT_EQ(std::tuple(b->x, b->y, b->cx, b->cy), std::tuple(35, 65, 250, 30));
    // The two blanks after the full stop belong to the text. A step that folded runs of blanks
    // would fail here.
    EXPECT_NE(control(confirm, 21506)->text.find(".  If you exit"), std::string::npos);
    EXPECT_NE(control(confirm, 21514)->text.find(".  However"), std::string::npos);

    // The first Tab stop of the details dialog is its message text field.
    const auto details = stored(17664);
    ASSERT_FALSE(details.controls.empty());
    EXPECT_EQ(details.controls[0].id, 17701);
    EXPECT_EQ(details.controls[0].kind, ControlKind::MultiLineEdit);
    // With no tab stop at all the search returns the end, which also differs from begin() because
    // the list is known not to be empty.
    const auto firstTab = std::find_if(details.controls.begin(), details.controls.end(),
                                       [](const auto& c) { return c.style & kControlTabStop; });
    EXPECT_EQ(firstTab, details.controls.begin());

    const auto wait = stored(16896);
    EXPECT_EQ(control(wait, 16898)->kind, ControlKind::SystemIcon);
    EXPECT_EQ(control(wait, 16898)->text, "#3");
}

TEST(DialogTemplateTest, MnemonicsMarkOneLetter) {
    for (std::uint16_t id : kDialogIds)
        for (const auto& c : stored(id).controls) {
            // In "~Search String" the mark is at 0 and S is the marked letter. Texts without a
            // mark are passed over.
            const auto at = c.text.find('~');
            if (at == std::string::npos) continue;
            EXPECT_EQ(c.text.find('~', at + 1), std::string::npos) << id << " " << c.text;
            // Fatal, so that a mark at the very end is not followed by a read past the text.
            ASSERT_LT(at + 1, c.text.size()) << id << " " << c.text;
            // The cast matters because isalpha is undefined for a negative char other than EOF.
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c.text[at + 1]))) << id << " " << c.text;
            // A static or group box label says so in its style.
            if (c.kind == ControlKind::GroupBox || c.kind == ControlKind::StaticText) {
                EXPECT_TRUE(c.style & 0x2000) << id << " " << c.text;
            }
        }
}

// Decoding and encoding again must give identical bytes, which shows that the reader drops nothing
// the stored form holds and that the encoder lays it out the same way.
TEST(DialogTemplateTest, ReadingAndEncodingGiveBackTheStoredBytes) {
    for (std::uint16_t id : kDialogIds) {
        const auto bytes = findLibraryResource(ResourceKind::Dialog, id);
        ASSERT_TRUE(bytes) << id;
        const auto t = readDialogTemplate(*bytes);
        ASSERT_TRUE(t) << id;
        const auto again = encodeDialogTemplate(*t);
        ASSERT_TRUE(again) << id;
        // The form with four iterators also compares the lengths. With three, a longer stored
        // resource would pass.
        EXPECT_TRUE(std::equal(again->begin(), again->end(), bytes->begin(), bytes->end())) << id;
    }
}

// A small template with a title and two controls, so that each fault below
// lands on a field of its own.
std::vector<std::uint8_t> sample() {
    // The header takes 40 bytes and the two controls 20 each, so the texts begin at 80. The title
    // adds 2 bytes, the first label 4 and the empty label 1 for its NUL, which makes 87. The edits
    // in the refusal test use these offsets, so a change here shifts them.
    DialogTemplate t{.id = 7, .title = "T", .x = -1, .y = 2, .cx = 30, .cy = 20,
                     .frameStyle = 0x94000090, .creationWord = 0x80000003};
    t.controls.push_back({ControlKind::StaticText, 1, "~Ab", 1, 2, 3, 4, 0x80002001});
    t.controls.push_back({ControlKind::PushButton, 2, "", 5, 6, 7, 8, 0x80000000});
    return *encodeDialogTemplate(t);
}

TEST(DialogTemplateTest, ReaderRefusesEveryMalformedForm) {
    const auto good = sample();
    // The undamaged form must be accepted first, or the refusals below would prove nothing.
    ASSERT_TRUE(readDialogTemplate(good));
    // Texts: title at 80 ("T\0"), control 0 at 82 ("~Ab\0"), control 1 at 86 ("\0"); size 87.
    ASSERT_EQ(good.size(), 87u);
    // Numbers are stored low byte first. Counting from the start, the edits reach the version at
    // 4, code page at 6, total size at 8, control count at 30, control table at 32, text area at
    // 34, and the title's offset and length at 36 and 38. Within a control the kind is at 0, the
    // reserved byte at 1, the text's offset at 16 and its length at 18.
    const struct {
        const char* fault;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        const char* reason;  // a part of the reader's reason
    } cases[] = {
        {"one byte short", [](auto& b) { b.pop_back(); }, "total size"},
        {"one byte more", [](auto& b) { b.push_back(0); }, "total size"},
        {"header only", [](auto& b) { b.resize(39); }, "shorter than the header"},
        {"signature", [](auto& b) { b[3] = 'X'; }, "signature"},
        {"version 2", [](auto& b) { b[4] = 2; }, "version"},
        // 437, 850 and 932 are a resource's pages; 1252 is none.
        {"code page 1252", [](auto& b) { b[6] = 0xE4; b[7] = 0x04; }, "code page"},
        {"total size above the bytes", [](auto& b) { b[8] += 1; }, "total size"},
        {"control table moved", [](auto& b) { b[32] = 42; }, "control table"},
        {"text area moved", [](auto& b) { b[34] += 1; }, "text area"},
        {"one control more than stored", [](auto& b) { b[30] = 3; }, "past the end"},
        {"count past the end", [](auto& b) { b[30] = 0xFF; b[31] = 0x0F; }, "past the end"},
        {"title offset into the gap", [](auto& b) { b[36] += 1; }, "title"},
        {"title longer, swallowing its NUL", [](auto& b) { b[38] = 2; }, "title"},
        {"title NUL replaced", [](auto& b) { b[81] = 'x'; }, "title"},
        {"NUL inside a text", [](auto& b) { b[83] = 0; }, "control 0"},
        {"last text past the end", [](auto& b) { b[40 + 20 + 18] = 1; }, "control 1"},
        {"bytes after the last text", [](auto& b) { b.push_back(0); b[8] += 1; }, "after the last text"},
        {"kind 0", [](auto& b) { b[40] = 0; }, "unknown kind"},
        {"kind 13", [](auto& b) { b[60] = 13; }, "unknown kind"},
        {"reserved byte", [](auto& b) { b[41] = 1; }, "reserved"},
        {"two texts sharing bytes", [](auto& b) { b[40 + 20 + 16] = 82; b[40 + 20 + 18] = 3; }, "control 1"},
    };
    for (const auto& c : cases) {
        // Each fault is applied to a fresh copy, so the cases do not build on one another.
        auto b = good;
        c.edit(b);
        std::string why;
        EXPECT_FALSE(readDialogTemplate(b, &why)) << c.fault;
        // The reason is checked too. A form refused by some other rule than the one the case aims
        // at would otherwise pass. That is why the case with a byte after the last text also
        // raises the total size, to 88.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.fault << ": " << why;
    }
}

TEST(DialogTemplateTest, EncoderRefusesWhatCannotBeStored) {
    DialogTemplate t;
    // The explicit length keeps the NUL and the b; built from the literal alone, the string would
    // end after the a.
    t.title = std::string("a\0b", 3);
    EXPECT_FALSE(encodeDialogTemplate(t));
    // Cleared so that size is the one thing left to refuse in the next step.
    t.title.clear();
    t.controls.push_back({.text = std::string(0xFFFF, 'x')});
    EXPECT_FALSE(encodeDialogTemplate(t)) << "over 64 KiB";
    // Leaves room for the header, one control and the NULs of the empty title and of this text:
    // 65535 - 40 - 20 - 2 = 65473 characters, for a total of exactly 65535 bytes. The largest size
    // that can be stored must still encode and read back.
    t.controls[0].text.resize(0xFFFF - kDialogHeaderSize - kDialogControlSize - 2);
    const auto largest = encodeDialogTemplate(t);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), 0xFFFFu);
    // Kind and code page keep their default values here, so those defaults must be ones the reader
    // accepts.
    EXPECT_EQ(readDialogTemplate(*largest), t);
}

}  // namespace
}  // namespace qrx
