// Message files as PO files and back: the built-in files and odd records
// come back byte for byte through a PO file the gettext library wrote and
// read; what would not come back, and every mistake a translator can make,
// is refused by name with its reason.
#include "tools/po/message_po.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/temp_dir.h"
#include "tools/po/number_list.h"
#include "zephos/system_messages.h"

namespace qrx::embedded {
// Declared here by hand, so its namespace and signature must match the definition the test links
// with. The span is borrowed memory; nothing here copies or frees it until a test compares it.
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::po {
namespace {

// Builds the file bytes of a catalogue. A failed build is recorded with EXPECT, which lets the
// test run on, and yields an empty vector. Two failed builds would therefore compare equal, but
// the test has failed by then.
std::vector<std::uint8_t> built(const msgfile::Catalog& catalog) {
    msgfile::Error error;
    auto bytes = msgfile::build(catalog, error);
    EXPECT_TRUE(bytes) << error.message;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// The document written by the gettext library and read back by it.
struct PoTrip {
    // A member, not a local of the call, so that the file written by the trip is still there when
    // msgfmtAccepts reads it.
    test::TempDir dir;
    std::string path;
    // Formats the document to a file in the temporary directory and reads that file again, leaving
    // its path for msgfmtAccepts. If the read fails, the first problem is reported and an empty
    // document returned, so the checks after it fail as well instead of crashing.
    Document operator()(const Document& document, const std::string& name = "trip.po") {
        dir.write(name, format(document));
        path = (dir.path() / name).string();
        std::vector<Problem> problems;
        auto back = read(path, problems);
        EXPECT_TRUE(back) << (problems.empty() ? "" : problems[0].describe());
        return back.value_or(Document{});
    }
    // Call it after the trip, which sets the path. The compiled result goes to /dev/null, since
    // the exit status alone decides. A machine without msgfmt gives a nonzero status too, so the
    // test needs the gettext tools on its PATH.
    bool msgfmtAccepts() const {
        const std::string check = "msgfmt --check -o /dev/null " + path + " 2>/dev/null";
        return std::system(check.c_str()) == 0;
    }
};

// Keeps the order of the refusals, so comparing the result with a list checks their sequence and
// number as well as their wording.
std::vector<std::string> described(const std::vector<MessageRefusal>& refusals) {
    std::vector<std::string> out;
    for (const auto& r : refusals) out.push_back(r.describe());
    return out;
}

TEST(MessagePoTest, BuiltInFilesComeBackByteForByteInEveryCodePage) {
    const std::pair<const char*, std::span<const std::uint8_t>> files[] = {
        {"QRX.MSG", embedded::embeddedProductMessages()}, {"HSM001.MSG", zephos::builtInSystemMessages()}};
    // Both files go through all three pages. The page decides which characters the bytes become in
    // the PO, but must not show in the rebuilt file: bytes go to UTF-8 and return through the same
    // page.
    for (auto [name, bytes] : files)
        for (std::uint16_t page : {437, 850, 932}) {
            // Names the file and page in any failure below; without it the six passes of the loop
            // could not be told apart.
            SCOPED_TRACE(std::string(name) + " in code page " + std::to_string(page));
            msgfile::Error error;
            auto catalog = msgfile::read(bytes, error);
            ASSERT_TRUE(catalog) << error.message;
            MessageRefusal refusal;
            auto document = messagesToPo(*catalog, page, refusal);
            ASSERT_TRUE(document) << refusal.describe();
            // The page travels in the header. The import below is given no options, so this field
            // is what tells it how to turn the UTF-8 texts back into bytes.
            EXPECT_EQ(document->headerField("X-Qrx-Code-Page"), std::to_string(page));
            PoTrip trip;
            Document back = trip(*document);
            // The gettext tools' own check of the template.
            EXPECT_TRUE(trip.msgfmtAccepts());
            MessageImportCounts counts;
            std::vector<MessageRefusal> refusals;
            auto rebuilt = messagesFromPo(back, {}, counts, refusals);
            // The indexing is evaluated when the assertion fails, and then relies on a refused
            // import having listed at least one refusal.
            ASSERT_TRUE(rebuilt) << described(refusals)[0];
            EXPECT_EQ(built(*rebuilt), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            EXPECT_EQ(counts.translated, 0u);
            // The fresh template has no translations, so each entry counts as untranslated and its
            // original text is written back. Absent records have no entry, hence the two counts
            // together must give the number of records.
            EXPECT_EQ(counts.untranslated, document->entries.size());
            EXPECT_EQ(counts.untranslated + counts.absent, catalog->records.size());
        }
}

// Every kind of record a file can hold, numbered past 9999 so that the
// identifiers need five digits.
msgfile::Catalog oddCatalog() {
    // The fields are the component, the first number, the wide index and the records. Ten records
    // from 9998 end at 10007, so the numbers go from four digits to five within one file. The
    // records beginning with \"?\" and the bare \"H\\r\\n\" are absent; the other six become
    // entries.
    return {"Q#1",
            9998,
            true,
            {"I%1 and 100%\r\n", "?", "H\r\n", "?hidden text", "Pprompt: ", "E", "I\r\n",
             "#two\r\nlines\r\n\r\n", "W\x82t\x82\r\n", "?"}};
}

TEST(MessagePoTest, OddRecordsTravelInTheHeaderAndComeBackExactly) {
    const msgfile::Catalog catalog = oddCatalog();
    MessageRefusal refusal;
    auto document = messagesToPo(catalog, 850, refusal);
    ASSERT_TRUE(document) << refusal.describe();
    // What an entry cannot hold goes into these fields. The types are the letters of the six
    // present records in order. The plain \"?\" records 9999 and 10007 are just listed as absent,
    // while 10000 and 10001 need their bytes too: 480D0A is H, CR, LF. Records 10002 and 10003
    // lack the closing CR LF.
    const std::pair<const char*, const char*> header[] = {
        {"X-Qrx-Source", "messages"},
        {"X-Qrx-Component", "Q#1"},
        {"X-Qrx-First", "9998"},
        {"X-Qrx-Last", "10007"},
        {"X-Qrx-Index", "32"},
        {"X-Qrx-Code-Page", "850"},
        {"X-Qrx-Types", "IPEI#W"},
        {"X-Qrx-Absent", "9999-10001 10007"},
        {"X-Qrx-Absent-Records", "10000=480D0A 10001=3F68696464656E2074657874"},
        {"X-Qrx-Unterminated", "10002 10003"},
    };
    for (auto [field, value] : header) EXPECT_EQ(document->headerField(field), value) << field;
    ASSERT_EQ(document->entries.size(), 6u);
    // The type letter moves to the end of the context and the closing CR LF is dropped, so \"I%1
    // and 100%\\r\\n\" becomes the id \"%1 and 100%\".
    const Entry& first = document->entries[0];
    EXPECT_EQ(first.context, "Q#19998I");
    EXPECT_EQ(first.id, "%1 and 100%");
    EXPECT_EQ(first.formats, std::vector<std::string>{"qt-format"});
    // The sum is zlib's CRC-32 of the msgid; a prompt keeps its last blank
    // for the closing zero.
    EXPECT_EQ(first.extractedComments, "message 9998, information\nqrx: sum=f45e94e9");
    // The identifier is the component, the number and the type letter with nothing between them:
    // Q#1, 10002, P. The number is padded to four digits where it is shorter, and takes five here.
    EXPECT_EQ(document->entries[1].context, "Q#110002P");
    EXPECT_EQ(document->entries[1].id, "prompt: ");
    EXPECT_EQ(document->entries[1].extractedComments,
              "message 10002, prompt; no line end follows the text\nqrx: ends-with-blank sum=0c851f29");
    // The records \"E\" and \"I\\r\\n\" both leave an empty text. They come back different because
    // X-Qrx-Unterminated lists 10003 and not 10004. Their msgctxt keeps them apart from the PO
    // header, which is the empty msgid without a context.
    EXPECT_EQ(document->entries[2].id, "");
    EXPECT_EQ(document->entries[3].id, "");
    // One closing CR LF is taken off, not all of them: the record ends in two, and the second last
    // must stay in the text to come back.
    EXPECT_EQ(document->entries[4].id, "two\r\nlines\r\n");
    // In code page 850 the byte 0x82 is é, so \"W\\x82t\\x82\\r\\n\" reads as été.
    EXPECT_EQ(document->entries[5].id, "\u00e9t\u00e9");
    // There is no insertion point in this text, so it gets no qt-format flag, unlike the first
    // entry with its %1.
    EXPECT_TRUE(document->entries[5].formats.empty());

    PoTrip trip;
    Document back = trip(*document);
    EXPECT_TRUE(trip.msgfmtAccepts());
    MessageImportCounts counts;
    std::vector<MessageRefusal> refusals;
    auto rebuilt = messagesFromPo(back, {}, counts, refusals);
    ASSERT_TRUE(rebuilt) << described(refusals)[0];
    // The comparison takes in the absent records as well, so \"?hidden text\" must come back from
    // the header's hex digits and not as a bare \"?\".
    EXPECT_EQ(rebuilt->records, catalog.records);
    // The records say nothing of the component, the first number or the index width; comparing the
    // built files extends the check beyond them.
    EXPECT_EQ(built(*rebuilt), built(catalog));
    EXPECT_EQ(counts.absent, 4u);
}

TEST(MessagePoTest, ExportRefusesATextThatWouldNotComeBackNamingItsMessage) {
    // Each case is one record exported in one page, with the complete refusal expected. Offsets in
    // the refusals count from the text after the type letter: in \"Eab\\xA0\" the byte 0xA0 is at
    // offset 2, not 3. In \"E\\x83\\x5C\\xEE\\xF0\" the first two bytes are one character, so the
    // refused pair also starts at 2.
    struct Case {
        std::string component;
        std::uint16_t page;
        // A std::string with an explicit length where needed: the record with a zero byte would
        // end at that byte if it were taken from a plain literal.
        std::string record;
        const char* refusal;
    } cases[] = {
        // Two byte sequences of 932 for one character: the second comes back
        // as the first, and the refusal names both and the character.
        {"QRX", 932, "E\x87\x90\r\n",
         "QRX0001E: the bytes 0x87 0x90 (\u2252 U+2252) at offset 0 come back as 0x81 0xE0 through UTF-8 in code "
         "page 932; write the text with the bytes it comes back as"},
        {"QRX", 932, "E\x83\x5C\xEE\xF0\r\n",
         "QRX0001E: the bytes 0xEE 0xF0 (\u2171 U+2171) at offset 2 come back as 0xFA 0x41 through UTF-8 in code "
         "page 932; write the text with the bytes it comes back as"},
        {"QRX", 932, "Eab\xA0\r\n", "QRX0001E: code page 932 has no character for the byte 0xA0 at offset 2"},
        {"QRX", 932, "Eab\x81", "QRX0001E: code page 932 has no character for the byte 0x81 at offset 2"},
        {"QRX", 437, std::string("Ea\0b\r\n", 6), "QRX0001E: the byte 0x00 at offset 1 cannot stand in a PO file"},
        {"QRX", 437, "\x07text\r\n", "message 1: the type byte 07 is no printable ASCII letter, as a PO identifier needs"},
        {"QRX", 437, "", "message 1: the record is empty: it has no type letter"},
        {"Q X", 437, "Etext\r\n",
         "the component identifier \"Q X\" is not three printable ASCII characters, as a PO identifier needs"},
        {"QRX", 1252, "Etext\r\n", "code page 1252 is not 437, 850 or 932"},
    };
    for (const Case& c : cases) {
        MessageRefusal refusal;
        msgfile::Catalog catalog{c.component, 1, false, {"Iready\r\n", c.record}};
        // Leaves the record under test as the sole one, so it takes the number 1 that the expected
        // refusals name.
        catalog.records.erase(catalog.records.begin());
        EXPECT_FALSE(messagesToPo(catalog, c.page, refusal)) << c.refusal;
        EXPECT_EQ(refusal.describe(), c.refusal);
    }
    // The same bytes pass in a page that holds them.
    MessageRefusal refusal;
    // The byte 0xA0, refused above for page 932, is an ordinary character in 437.
    EXPECT_TRUE(messagesToPo({"QRX", 1, false, {"Eab\xA0\r\n"}}, 437, refusal)) << refusal.describe();
}

// QRX_TEST_DATA_DIR has to be defined by the build as a string literal naming the directory above
// po.
std::string fixture(const char* name) { return std::string(QRX_TEST_DATA_DIR) + "/po/" + name; }

// As with the trip, an unreadable fixture is reported here and an empty document returned, so the
// caller's own checks go on and fail with it.
Document readFixture(const char* name) {
    std::vector<Problem> problems;
    auto document = read(fixture(name), problems);
    EXPECT_TRUE(document) << (problems.empty() ? "" : problems[0].describe());
    return document.value_or(Document{});
}

// What a refusal that may come of a stale header adds.
const std::string kStaleHeaderAdvice =
    "; if the PO was merged with a newer template, its header still describes the old file: take the template's "
    "header (sed '/^$/q' NEW.pot >header.pot && msgcat --use-first header.pot THIS.po -o THIS.po), or compile "
    "with --template NEW.pot";

TEST(MessagePoTest, TheFrenchFixtureCompilesAndItsMistakesAreEachRefusedByName) {
    MessageImportCounts counts;
    std::vector<MessageRefusal> refusals;
    // No options are given, so the target page is the one in the fixture's header, 850.
    auto catalog = messagesFromPo(readFixture("messages-fr.po"), {}, counts, refusals);
    ASSERT_TRUE(catalog) << described(refusals)[0];
    EXPECT_EQ(catalog->component, "QRX");
    EXPECT_EQ(catalog->first, 1);
    EXPECT_FALSE(catalog->wideIndex);
    // In code page 850: 0x82 é, 0x8A è, 0x88 ê, 0x90 É; 7 ends without a line end.
    const std::vector<std::string> records = {
        "IOutils d'analyse des probl\x8Ames Quorix, version %1.\r\n",
        "ELa console de messages Quorix n'a pas pu \x88tre d\x82marr\x82" "e.\r\n",
        "ELe syst\x8Ame a renvoy\x82 le code %2 : le fichier journal %1 n'a pas pu \x88tre ouvert.\r\n",
        "WThe log file %1 is nearly full. The oldest entries will be overwritten.\r\n",
        "?",
        "?",
        "PAppuyez sur Entr\x82" "e pour continuer ou sur \x90" "chap pour annuler : ",
        "ELe composant d'analyse des probl\x8Ames %1 n'est pas install\x82.\r\n",
    };
    // Message 4 has no translation and keeps the English text; 5 and 6 are absent. Message 3 names
    // %2 before %1, which is allowed since the order of insertion points may change. Literals such
    // as \"\\x82\" \"e\" are split because a hex escape swallows each hex digit that follows it.
    EXPECT_EQ(catalog->records, records);
    EXPECT_EQ(counts.translated, 5u);
    EXPECT_EQ(counts.untranslated, 1u);
    EXPECT_EQ(counts.absent, 2u);

    counts = {};
    // The fixture holds several mistakes at once: the import goes on past the first and reports
    // them all, but returns no catalogue.
    EXPECT_FALSE(messagesFromPo(readFixture("messages-fr-mistakes.po"), {}, counts, refusals));
    const std::vector<std::string> expected = {
        "QRX0003E: the translation has the insertion points %1; the original has %1 %2: keep each of the "
        "original's, in any order",
        "QRX0004W: the entry is fuzzy: review the translation and remove the fuzzy flag, or compile with --use-fuzzy",
        "QRX0007P: code page 850 cannot hold \"\u202f\" (U+202F), at byte 61 of the translation",
        "QRX0008W: the template's message 8 is QRX0008E: a type letter cannot change",
        std::string("QRX0099E: no message of the template has this identifier: its messages are 1 to 8") +
            kStaleHeaderAdvice,
    };
    EXPECT_EQ(described(refusals), expected);
    // Each refusal stands at its entry's msgid line, as msgfmt counts.
    std::vector<std::size_t> lines;
    for (const auto& r : refusals) lines.push_back(r.line);
    // These are line numbers in messages-fr-mistakes.po, so adding or removing a line there above
    // an entry means changing them here.
    EXPECT_EQ(lines, (std::vector<std::size_t>{43, 50, 56, 63, 69}));

    // Taking fuzzy entries lifts that refusal alone.
    refusals.clear();
    MessageImportOptions fuzzy;
    fuzzy.useFuzzy = true;
    EXPECT_FALSE(messagesFromPo(readFixture("messages-fr-mistakes.po"), fuzzy, counts, refusals));
    // Five refusals less the fuzzy one. QRX0007P, third before, moves up to index 1, which shows
    // that it was QRX0004W that went.
    EXPECT_EQ(refusals.size(), 4u);
    EXPECT_EQ(refusals[1].entry, "QRX0007P");
}

// A small template: 1 I (with %1), 2 E, 3 absent, 4 H without a line end.
Document smallTemplate() {
    // Three of the four records become entries, so the indexes the cases use are 0 for QRX0001I, 1
    // for QRX0002E and 2 for QRX0004H. Nothing is translated, and the header's page is 437, which
    // applies wherever a case sets no other.
    MessageRefusal refusal;
    auto document =
        messagesToPo({"QRX", 1, false, {"IVersion %1 ready\r\n", "Efailed\r\n", "?", "Hhelp"}}, 437, refusal);
    EXPECT_TRUE(document) << refusal.describe();
    return document.value_or(Document{});
}

// Finds the first entry by its context as it stands now, so it must be called before a case
// changes that context. The reference points into the vector and does not outlive a push_back on
// it.
Entry& entryOf(Document& d, const char* context) {
    for (Entry& e : d.entries)
        if (e.context == context) return e;
    // A mistyped identifier in a case ends the test with its name instead of changing nothing
    // unnoticed.
    throw std::runtime_error(std::string("no entry ") + context);
}

TEST(MessagePoTest, ImportRefusesEachMistakeWithItsExactReason) {
    struct Case {
        const char* what;
        // Applied to a fresh small template, so no case sees the changes of another.
        std::function<void(Document&)> change;
        // The complete list in order, not a sample. An entry whose identifier is unusable often
        // costs two refusals: its own, and one for the template message that now has no entry. A
        // changed type letter costs one, since the number still finds the message.
        std::vector<std::string> refusals;
        // Zero means that the case sets no page and the header's stands.
        std::uint16_t codePage = 0;
    } cases[] = {
        {"an entry left out", [](Document& d) { d.entries.erase(d.entries.begin() + 1); },
         {"QRX0002E: the template's message is not in the PO"}},
        {"an identifier twice",
         [](Document& d) {
             Entry copy = d.entries[0];
             // The copy's id also differs from the template's text, yet the repeated identifier is
             // the one refusal expected for it.
             copy.id = "Version %1";
             d.entries.push_back(copy);
         },
         {"QRX0001I: the identifier is given twice; the first entry is before it: keep one of them"}},
        {"no msgctxt", [](Document& d) { d.entries[1].context.clear(); },
         {"msgid \"failed\": the entry has no identifier (msgctxt)",
          "QRX0002E: the template's message is not in the PO"}},
        {"no msgctxt on a long text",
         [](Document& d) {
             // Without a context the refusal must name the entry by its msgid, shortened when
             // long. The cut falls back to 39 bytes here, since a cut at 40 would split the two
             // bytes of é and print broken UTF-8.
             d.entries[1].context.clear();
             d.entries[1].id = std::string(39, 'a') + "éé";  // byte 40 is inside the first é
         },
         {"msgid \"" + std::string(39, 'a') + "...\": the entry has no identifier (msgctxt)",
          "QRX0002E: the template's message is not in the PO"}},
        {"an absent number", [](Document& d) { d.entries[1].context = "QRX0003E"; },
         {std::string("QRX0003E: message 3 is absent in the template") + kStaleHeaderAdvice,
          "QRX0002E: the template's message is not in the PO"}},
        {"another component", [](Document& d) { d.entries[1].context = "ABC0002E"; },
         {"ABC0002E: the template's identifiers begin with its component QRX",
          "QRX0002E: the template's message is not in the PO"}},
        {"an identifier spelled otherwise", [](Document& d) { d.entries[1].context = "QRX2E"; },
         {"QRX2E: no message of the template has this identifier; message 2 is QRX0002E",
          "QRX0002E: the template's message is not in the PO"}},
        {"a type letter changed", [](Document& d) { d.entries[1].context = "QRX0002W"; },
         {"QRX0002W: the template's message 2 is QRX0002E: a type letter cannot change"}},
        {"a type letter changed on a copy",
         [](Document& d) {
             Entry copy = d.entries[1];
             // The correct entry is still there, so no missing message is reported alongside the
             // wrong letter.
             copy.context = "QRX0002W";
             d.entries.push_back(copy);
         },
         {"QRX0002W: the template's message 2 is QRX0002E: a type letter cannot change"}},
        {"an insertion point added", [](Document& d) { entryOf(d, "QRX0001I").translation = "Version %1 %3 prête"; },
         {"QRX0001I: the translation has the insertion points %1 %3; the original has %1: keep each of the "
          "original's, in any order"}},
        {"the insertion points dropped", [](Document& d) { entryOf(d, "QRX0001I").translation = "Version prête"; },
         {"QRX0001I: the translation has no insertion points; the original has %1: keep each of the original's, in "
          "any order"}},
        {"an insertion point moved", [](Document& d) { entryOf(d, "QRX0001I").translation = "Version %2 prête"; },
         {"QRX0001I: the translation has the insertion points %2; the original has %1: keep each of the original's, "
          "in any order"}},
        {"a plural entry",
         [](Document& d) {
             // The translation keeps %1, so the plural form is the one thing wrong with the entry.
             entryOf(d, "QRX0001I").plural = "Versions %1 ready";
             entryOf(d, "QRX0001I").translation = "Version %1 prête";
         },
         {"QRX0001I: the entry has plural forms (msgid_plural, msgstr[N]), which a message file cannot hold: give it "
          "one msgid and one msgstr, as the template has it"}},
        {"an edited msgid, translated",
         [](Document& d) {
             // %1 is taken out of the msgid and the translation alike, so comparing their
             // insertion points would find nothing. The sum kept in the extracted comment is what
             // shows the edit.
             entryOf(d, "QRX0001I").id = "Version ready";
             entryOf(d, "QRX0001I").translation = "Version prête";
         },
         {"QRX0001I: the msgid is not the template's text (its sum differs): the original text is the one the "
          "product looks for; put the template's msgid back (msgmerge --previous with the template shows it as "
          "\"#| msgid\"; --template TEMPLATE.pot names it here) and translate only the msgstr"}},
        {"an edited msgid, untranslated", [](Document& d) { entryOf(d, "QRX0002E").id = "failed!"; },
         {"QRX0002E: the msgid is not the template's text (its sum differs): the original text is the one the "
          "product looks for; put the template's msgid back (msgmerge --previous with the template shows it as "
          "\"#| msgid\"; --template TEMPLATE.pot names it here) and translate only the msgstr"}},
        {"a TAB dropped",
         [](Document& d) {
             entryOf(d, "QRX0002E").id = "Open\tF3";
             // The msgid is replaced, so its sum has to be replaced with it; with the old one the
             // entry would be refused for an edited msgid before the TAB came into question.
             // Anyone changing the id above must compute this value anew.
             entryOf(d, "QRX0002E").extractedComments = "qrx: tab sum=b8041d38";
             entryOf(d, "QRX0002E").translation = "Ouvrir F3";
         },
         {"QRX0002E: the TAB is lost: keep it, with the key after it, as the original has it"}},
        {"a CR LF made LF",
         [](Document& d) {
             // The mark alone sets the rule: the msgid is still \"failed\", with no line end in
             // it. The comment now has no sum, so the msgid is not checked against one.
             entryOf(d, "QRX0002E").extractedComments = "qrx: crlf";
             entryOf(d, "QRX0002E").translation = "deux\nlignes";
         },
         {"QRX0002E: a line ends in LF alone: the original's line ends are CR LF; write \\r\\n"}},
        {"a prompt's last blank dropped",
         [](Document& d) {
             // Here too the mark decides, not the msgid, which is \"help\" and has no blank at its
             // end.
             entryOf(d, "QRX0004H").extractedComments = "qrx: ends-with-blank";
             entryOf(d, "QRX0004H").translation = "aide :";
         },
         {"QRX0004H: the original ends with a blank, the translation does not: end it with a blank (the product "
          "writes the text's closing zero over its last character)"}},
        {"a fuzzy entry",
         [](Document& d) {
             entryOf(d, "QRX0002E").translation = "échec";
             entryOf(d, "QRX0002E").fuzzy = true;
         },
         {"QRX0002E: the entry is fuzzy: review the translation and remove the fuzzy flag, or compile with "
          "--use-fuzzy"}},
        {"a character 437 lacks", [](Document& d) { entryOf(d, "QRX0002E").translation = "À refaire"; },
         {"QRX0002E: code page 437 cannot hold \"À\" (U+00C0), at byte 0 of the translation"}},
        // A PO without the marks (made before them): its msgid stands as the original.
        {"an original 932 lacks",
         [](Document& d) {
             entryOf(d, "QRX0002E").id = "échec";
             // With the sum gone, the changed msgid is taken as the original. The entry has no
             // translation, so the msgid itself must go into page 932, and the refusal speaks of
             // the original text.
             entryOf(d, "QRX0002E").extractedComments.clear();
         },
         {"QRX0002E: code page 932 cannot hold \"é\" (U+00E9), at byte 0 of the original text"},
         932},
        {"a character 932 would change", [](Document& d) { entryOf(d, "QRX0002E").translation = "100¥ £"; },
         {"QRX0002E: code page 932 cannot hold \"¥\" (U+00A5): it would read back as \"\\\" (U+005C), at byte 3 "
          "of the translation"},
         932},
        {"bytes that are not UTF-8", [](Document& d) { entryOf(d, "QRX0002E").translation = "ok\xFF"; },
         {"QRX0002E: the translation is not UTF-8 at byte 2 (0xFF)"}},
        {"the absent marker made",
         [](Document& d) { entryOf(d, "QRX0004H").translation = "\r\n"; },
         {"QRX0004H: the translation would make the record the absent marker, H and a line end"}},
        {"not a messages PO", [](Document& d) { d.setHeaderField("X-Qrx-Source", "catalogue"); },
         {"the header's X-Qrx-Source is \"catalogue\", not messages"}},
        {"no first number", [](Document& d) { d.header = Document::defaultHeader() + "X-Qrx-Source: messages\n"; },
         {"the header has no X-Qrx-Component field (a PO made by qrxnl po messages has it)"}},
        {"a range backwards", [](Document& d) { d.setHeaderField("X-Qrx-Last", "0"); },
         {"the header's numbers 1 to 0 are no range within 0 to 65535"}},
        {"an index of 8", [](Document& d) { d.setHeaderField("X-Qrx-Index", "8"); },
         {"the header's index is \"8\", not 16 or 32"}},
        {"a code page of 1252", [](Document& d) { d.setHeaderField("X-Qrx-Code-Page", "1252"); },
         {"the header's code page \"1252\" is not 437, 850 or 932"}},
        {"absent numbers out of order", [](Document& d) { d.setHeaderField("X-Qrx-Absent", "3 2"); },
         {"the header's X-Qrx-Absent: the numbers do not ascend at 2"}},
        {"an absent number outside", [](Document& d) { d.setHeaderField("X-Qrx-Absent", "3 9"); },
         {"the header's X-Qrx-Absent names 9, outside 1 to 4"}},
        {"types that do not count up", [](Document& d) { d.setHeaderField("X-Qrx-Types", "IE"); },
         {"the header's X-Qrx-Types has 2 letters for 3 present messages"}},
        {"a type that is no letter", [](Document& d) { d.setHeaderField("X-Qrx-Types", "IE?"); },
         {"the header's X-Qrx-Types holds a character that is no type letter"}},
        {"absent bytes of a present number", [](Document& d) { d.setHeaderField("X-Qrx-Absent-Records", "2=3F"); },
         {"the header's X-Qrx-Absent-Records names 2, which X-Qrx-Absent does not list or which it names twice"}},
        {"absent bytes that are a message", [](Document& d) { d.setHeaderField("X-Qrx-Absent-Records", "3=4541"); },
         {"the header's X-Qrx-Absent-Records: \"3=4541\" is not NUMBER=HEX of an absent record"}},
        {"absent and without a line end", [](Document& d) { d.setHeaderField("X-Qrx-Unterminated", "3 4"); },
         {"the header lists 3 both as absent and as a record without a line end"}},
    };
    // The cases that damage a header field expect a single refusal: a bad header stops the import
    // before the entries are judged. With X-Qrx-Last at 0, for instance, no entry is reported as
    // out of range. In the case \"3=4541\" the hex digits spell EA, a record with a type letter,
    // which is therefore not an absent one.
    for (const Case& c : cases) {
        Document d = smallTemplate();
        c.change(d);
        MessageImportOptions options;
        // Set for the cases that name a page; it then overrides the 437 of the header.
        if (c.codePage) options.codePage = c.codePage;
        MessageImportCounts counts;
        std::vector<MessageRefusal> refusals;
        EXPECT_FALSE(messagesFromPo(d, options, counts, refusals)) << c.what;
        // Compares whole lists, so an extra refusal fails the case just as a missing one does.
        EXPECT_EQ(described(refusals), c.refusals) << c.what;
    }
}

TEST(MessagePoTest, TranslationsTakeTheCodePageChosenAndKeepEachRecordsEnding) {
    Document d = smallTemplate();
    entryOf(d, "QRX0001I").translation = "À la version %1";
    // Message 4 has no line end in the template, so the translation must come out as \"Haide\"
    // with none added, while message 1 gets its CR LF back.
    entryOf(d, "QRX0004H").translation = "aide";
    Entry old = d.entries[0];
    // No message 99 exists in the template; were the entry not obsolete, this identifier would be
    // refused.
    old.context = "QRX0099E";  // an obsolete entry is no longer part of the translation
    old.obsolete = true;
    d.entries.push_back(old);
    MessageImportOptions in850;
    in850.codePage = 850;
    MessageImportCounts counts;
    std::vector<MessageRefusal> refusals;
    auto catalog = messagesFromPo(d, in850, counts, refusals);
    ASSERT_TRUE(catalog) << described(refusals)[0];
    // À is 0xB7 in code page 850. The page 437 in the header has no À, so this result also shows
    // that the option wins over the header.
    EXPECT_EQ(catalog->records,
              (std::vector<std::string>{"I\xB7 la version %1\r\n", "Efailed\r\n", "?", "Haide"}));
    // Messages 1 and 4 are translated and message 2 is not; the obsolete entry adds to neither
    // count.
    EXPECT_EQ(counts.translated, 2u);
    EXPECT_EQ(counts.untranslated, 1u);

    // A fuzzy translation is taken when asked for, and counted.
    entryOf(d, "QRX0002E").translation = "échec";
    entryOf(d, "QRX0002E").fuzzy = true;
    in850.useFuzzy = true;
    counts = {};
    catalog = messagesFromPo(d, in850, counts, refusals);
    ASSERT_TRUE(catalog) << described(refusals)[0];
    EXPECT_EQ(catalog->records[1], "E\x82" "chec\r\n");
    // The fuzzy entry is counted among the translated ones as well: three translations, one of
    // them fuzzy.
    EXPECT_EQ(counts.translated, 3u);
    EXPECT_EQ(counts.fuzzy, 1u);
    EXPECT_EQ(counts.untranslated, 0u);

    // Japanese goes to 932 alone.
    entryOf(d, "QRX0002E").translation = "エラー";
    MessageImportOptions in932;
    in932.codePage = 932;
    // Message 2 still carries its fuzzy flag from the step before, so the import would be refused
    // without this.
    in932.useFuzzy = true;
    // Page 932 has no À, so the French text would be refused. Emptied, the entry falls back to its
    // English original.
    entryOf(d, "QRX0001I").translation = "";
    catalog = messagesFromPo(d, in932, counts, refusals);
    ASSERT_TRUE(catalog) << described(refusals)[0];
    // The characters are the byte pairs 83 47, 83 89 and 81 5B. The second bytes 0x47 and 0x5B are
    // the ASCII codes of G and [, which is why those appear in the literal.
    EXPECT_EQ(catalog->records[1], "E\x83G\x83\x89\x81[\r\n");
}

TEST(NumberListTest, ListsAreSpelledWithRangesAndReadBack) {
    // A range is written from three numbers in a row: 5 6 stays as two numbers, 5 6 7 becomes 5-7.
    // The last case holds both ends of the permitted span, 0 and 65535.
    const std::pair<std::vector<std::uint32_t>, const char*> cases[] = {
        {{}, ""}, {{5}, "5"}, {{5, 6}, "5 6"}, {{5, 6, 7}, "5-7"}, {{0, 2, 3, 4, 9, 65535}, "0 2-4 9 65535"},
    };
    for (const auto& [numbers, text] : cases) {
        EXPECT_EQ(formatNumberList(numbers), text);
        std::string why;
        // The second argument is the largest number allowed, which the refusals below quote as
        // 65535.
        EXPECT_EQ(parseNumberList(text, 0xFFFF, why), numbers) << text;
    }
    std::string why;
    // Reading is looser than writing: extra blanks are skipped, and 3-4 is accepted although the
    // formatter would spell it 3 4.
    EXPECT_EQ(parseNumberList("  1   3-4 ", 0xFFFF, why), (std::vector<std::uint32_t>{1, 3, 4}));
    // Numbers must strictly ascend, so a repeat is refused, and after a range the next one is held
    // against its end: in \"2-4 4\" the 4 is already covered. A comma does not separate numbers,
    // so \"1,2\" is refused as one piece.
    const std::pair<const char*, const char*> refused[] = {
        {"5-3", "the range 5-3 runs backwards"},
        {"3 3", "the numbers do not ascend at 3"},
        {"2-4 4", "the numbers do not ascend at 4"},
        {"x", "\"x\" is not a number or a range of numbers from 0 to 65535"},
        {"70000", "\"70000\" is not a number or a range of numbers from 0 to 65535"},
        {"1-", "\"1-\" is not a number or a range of numbers from 0 to 65535"},
        {"-1", "\"-1\" is not a number or a range of numbers from 0 to 65535"},
        {"1,2", "\"1,2\" is not a number or a range of numbers from 0 to 65535"},
    };
    for (auto [text, reason] : refused) {
        EXPECT_FALSE(parseNumberList(text, 0xFFFF, why)) << text;
        EXPECT_EQ(why, reason);
    }
}

}  // namespace
}  // namespace qrx::po
