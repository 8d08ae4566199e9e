// PO files through the gettext library: what we write, the gettext tools
// accept and we read back exactly; what is malformed is refused with its
// place.
#include "tools/po/po_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace qrx::po {
namespace {

// Checks format and read against each other and against msgfmt, which is started through the
// shell. A Document built in memory becomes bytes in format, lands in the test's temporary
// directory through writeFile, and is then read back or handed to msgfmt by its path. The
// malformed cases bypass format: their bytes are spelled out by hand. On failure read gives an
// empty result and fills the caller's list of problems, of which the tests examine the first.
std::filesystem::path writeFile(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    return dir.path() / name;
}

// The entries are opposites: the first has no translation, flag or translator comment, the second
// sets every field that is compared later. Their texts hold a quote, a tab, a backslash, a
// carriage return, a letter outside ASCII and two-line comments, where escaping or line splitting
// could lose something.
Document sample() {
    Document d;
    d.setHeaderField("X-Qrx-Component", "QRX");
    Entry plain;
    plain.context = "QRX0001I";
    plain.id = "Quorix \"tools\"\tready";
    plain.extractedComments = "message 1";
    Entry insertions;
    insertions.context = "QRX0012E";
    insertions.id = "The file %1 is \\ not %2.\r";
    insertions.translation = "Le fichier %1 n'est pas %2 : é.\r";
    insertions.formats = {"qt-format"};
    insertions.fuzzy = true;
    insertions.translatorComments = "checked twice\nsecond line";
    insertions.extractedComments = "message 12\nsecond";
    d.entries = {plain, insertions};
    return d;
}

// A new document's header is a finished one: msgfmt skips a fuzzy header's
// charset, and every tool that writes a PO starts from this.
TEST(PoFileTest, ANewDocumentsHeaderIsNotFuzzy) {
    const std::string text = format(Document{});
    EXPECT_EQ(text.find("fuzzy"), std::string::npos) << text;
    EXPECT_NE(text.find("charset=UTF-8"), std::string::npos) << text;
}

TEST(PoFileTest, WhatIsWrittenIsReadBackExactlyAndTheGettextToolsAcceptIt) {
    test::TempDir dir;
    Document d = sample();
    auto path = writeFile(dir, "a.po", format(d));

    std::vector<Problem> problems;
    auto back = read(path.string(), problems);
    ASSERT_TRUE(back) << (problems.empty() ? "" : problems[0].describe());
    EXPECT_EQ(back->headerField("X-Qrx-Component"), "QRX");
    // sample() never sets this field, yet it must be there after the round trip.
    EXPECT_EQ(back->headerField("Content-Type"), "text/plain; charset=UTF-8");
    ASSERT_EQ(back->entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Entry& a = d.entries[i];
        const Entry& b = back->entries[i];
        EXPECT_EQ(b.context, a.context);
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.translation, a.translation);
        EXPECT_EQ(b.translatorComments, a.translatorComments);
        EXPECT_EQ(b.extractedComments, a.extractedComments);
        EXPECT_EQ(b.formats, a.formats);
        EXPECT_EQ(b.fuzzy, a.fuzzy);
    }
    EXPECT_TRUE(back->entries[1].hasFormat("qt-format"));
    EXPECT_FALSE(back->entries[0].hasFormat("qt-format"));

    // The gettext tools' own check, and its check of the insertion points.
    std::string check = "msgfmt --check -o /dev/null " + path.string();
    // Zero means the shell found msgfmt and msgfmt accepted the file; a missing tool gives a
    // nonzero status and fails here.
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

// What an editor or msgmerge leaves in a file: a reference, the msgid a
// fuzzy translation was made from, an obsolete entry. Each is read into its
// field and written back in the same form.
TEST(PoFileTest, ReferencesPreviousIdsAndObsoleteEntriesAreReadAndWrittenBack) {
    test::TempDir dir;
    auto path = writeFile(dir, "m.po",
                          "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                          "#: resources/strings.txt:12\n#, fuzzy\n#| msgid \"Old text\"\n"
                          "msgctxt \"QRX0002I\"\nmsgid \"New text\"\nmsgstr \"Nouveau texte\"\n\n"
                          "#~ msgctxt \"QRX0009W\"\n#~ msgid \"Gone\"\n#~ msgstr \"Parti\"\n");
    std::vector<Problem> problems;
    auto document = read(path.string(), problems);
    ASSERT_TRUE(document) << (problems.empty() ? "" : problems[0].describe());
    ASSERT_EQ(document->entries.size(), 2u);
    const Entry& current = document->entries[0];
    const Entry& gone = document->entries[1];
    EXPECT_FALSE(current.obsolete);
    EXPECT_TRUE(current.fuzzy);
    EXPECT_EQ(current.previousId, "Old text");
    ASSERT_EQ(current.references.size(), 1u);
    EXPECT_EQ(current.references[0], (std::pair<std::string, std::size_t>{"resources/strings.txt", 12}));
    EXPECT_TRUE(gone.obsolete);
    EXPECT_EQ(gone.context, "QRX0009W");
    EXPECT_EQ(gone.translation, "Parti");

    const std::string text = format(*document);
    EXPECT_NE(text.find("#~ msgctxt \"QRX0009W\"\n#~ msgid \"Gone\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#| msgid \"Old text\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#: resources/strings.txt:12\n"), std::string::npos) << text;
}

TEST(PoFileTest, MsgfmtRefusesATranslationThatDropsAnInsertionPoint) {
    // The flag we write is the one the gettext tools check: without it this
    // passes, with it msgfmt refuses.
    test::TempDir dir;
    Document d;
    Entry e;
    e.context = "QRX0003E";
    e.id = "%1 and %2";
    e.translation = "%1 seulement";
    e.formats = {"qt-format"};
    d.entries = {e};
    auto path = writeFile(dir, "b.po", format(d));
    std::string check = "msgfmt --check -o /dev/null " + path.string() + " 2>/dev/null";
    EXPECT_NE(std::system(check.c_str()), 0);
    // Same texts, flag removed: the missing %2 is now no error. This run must succeed, so it also
    // shows that the refusal above did not come from an msgfmt that could not be started.
    d.entries[0].formats.clear();
    path = writeFile(dir, "c.po", format(d));
    check = "msgfmt --check -o /dev/null " + path.string();
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(PoFileTest, AMalformedOrMissingFileIsRefusedWithItsPlace) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* bytes;
        const char* problem;  // a piece of the first problem's text
        std::size_t line;
    } cases[] = {
        {"open.po", "msgid \"x\nmsgstr \"y\"\n", "end-of-line within string", 2},
        {"dup.po", "msgid \"x\"\nmsgstr \"y\"\n\nmsgid \"x\"\nmsgstr \"z\"\n", "duplicate message definition", 4},
        {"word.po", "msgid \"x\"\nmsgstring \"y\"\n", "", 2},
        {"latin1.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n", "msgconv --to-code=UTF-8", 1},
        {"notes.md", "# Notes\n\nSome words, then\nmsgid \"x\"\n", "not a PO file", 3},
    };
    for (const Case& c : cases) {
        std::vector<Problem> problems;
        auto path = writeFile(dir, c.name, c.bytes);
        EXPECT_FALSE(read(path.string(), problems)) << c.name;
        ASSERT_FALSE(problems.empty()) << c.name;
        EXPECT_NE(problems[0].text.find(c.problem), std::string::npos) << c.name << ": " << problems[0].text;
        EXPECT_EQ(problems[0].line, c.line) << c.name << ": " << problems[0].describe();
        EXPECT_NE(problems[0].describe().find(c.name), std::string::npos) << problems[0].describe();
    }
    // The library names a duplicate's first definition without its place.
    {
        std::vector<Problem> problems;
        // Earlier entries of another msgid, and of the same msgid in
        // another context, are not the first definition.
        const auto path = writeFile(dir, "dup2.po",
                                    "msgid \"b\"\nmsgstr \"c\"\n\nmsgctxt \"j\"\nmsgid \"a\"\nmsgstr \"b\"\n\n"
                                    "msgctxt \"k\"\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgctxt \"k\"\nmsgid \"a\"\nmsgstr \"c\"\n");
        EXPECT_FALSE(read(path.string(), problems));
        ASSERT_EQ(problems.size(), 2u);
        EXPECT_EQ(problems[0].describe(), path.string() + ":13: duplicate message definition");
        EXPECT_EQ(problems[1].describe(), path.string() + ":9: this is the location of the first definition");
    }
    // A long file that is no PO gives one problem, not one a word.
    {
        std::vector<Problem> problems;
        std::string prose = "# Title\n\n";
        for (int i = 0; i < 500; ++i) prose += "some words of prose on a line\n";
        EXPECT_FALSE(read(writeFile(dir, "prose.md", prose).string(), problems));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].line, 3u);
        // One that starts as a PO and then is not, at most the first few.
        problems.clear();
        EXPECT_FALSE(read(writeFile(dir, "half.po", "msgid \"a\"\nmsgstr \"b\"\n" + prose).string(), problems));
        EXPECT_LE(problems.size(), 21u);
        EXPECT_NE(problems.back().text.find("more problems"), std::string::npos) << problems.back().text;
    }
    std::vector<Problem> problems;
    EXPECT_FALSE(read((dir.path() / "none.po").string(), problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].describe().find("none.po"), std::string::npos);
}

}  // namespace
}  // namespace qrx::po
