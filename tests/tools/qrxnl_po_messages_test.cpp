// qrxnl po messages and qrxnl compile --po run as a translator's script runs
// them: what they write, what they refuse and how, and their statuses.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/po/message_po.h"

namespace qrx::embedded {
// The expected template is built from these bytes and compared with what the tool exports for
// builtin:QRX.MSG, so both must come from the same message file. The span does not own them.
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx {
namespace {

// Tests of both directions, message file to PO and PO to message file, with the tool running in a
// fresh directory each time. Statuses 1, 2 and 3 stand for a missing input, a refused one and an
// output that cannot be written; 64 is for arguments that are wrong in themselves.
class QrxnlPoMessagesTest : public ::testing::Test {
protected:
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }
    std::string file(const std::string& name) { return test::slurp(dir.path() / name); }
    // The tool runs in the temporary directory, so the data directory has to be an absolute path.
    // It enters the shell command unquoted, so it must hold no blanks, and it comes back as given
    // in the error texts.
    static std::string fixture(const char* name) { return std::string(QRX_TEST_DATA_DIR) + "/po/" + name; }

    test::TempDir dir;
};

TEST_F(QrxnlPoMessagesTest, ExportWritesTheTemplateToStandardOutputOrAFile) {
    msgfile::Error error;
    auto catalog = msgfile::read(embedded::embeddedProductMessages(), error);
    po::MessageRefusal refusal;
    // The expected text is made with the library's own functions and the same code page, 850, so
    // this checks the tool's reading, options and writing rather than the PO format itself.
    const std::string expected = po::format(*po::messagesToPo(*catalog, 850, refusal));
    test::ToolRun r = run("po messages builtin:QRX.MSG --codepage 850");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    r = run("po messages builtin:QRX.MSG --codepage 850 -o qrx.pot");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(file("qrx.pot"), expected);
}

TEST_F(QrxnlPoMessagesTest, ExportRefusalsHaveTheirStatuses) {
    dir.write("text.msg", "not a message file");
    // In the text "ab" plus the byte 0xA0, that byte is at offset 2, the offset the refusal for
    // code page 932 names. The file still compiles, because the byte becomes a problem only when
    // it has to be turned into a character.
    dir.write("src.txt", "component QRX\nfirst 1\n0001 E ab\\xA0\n");
    ASSERT_EQ(run("compile src.txt -o a0.msg").status, 0);
    // A null err means that only the status and the empty standard output are checked, not the
    // wording.
    struct Case {
        const char* arguments;
        int status;
        const char* err;
    } cases[] = {
        {"po messages none.msg", 1, "qrxnl: cannot read none.msg: No such file or directory\n"},
        {"po messages text.msg", 2,
         "qrxnl: text.msg is neither a message file (the file ends inside its 31-byte header) nor a message source "
         "(line 1: component must come before the first message)\n"},
        {"po messages .", 2, "qrxnl: . is not a regular file\n"},
        {"po messages a0.msg --codepage 932", 2,
         "qrxnl: a0.msg: QRX0001E: code page 932 has no character for the byte 0xA0 at offset 2\n"},
        {"po messages a0.msg --codepage 1252", 64, nullptr},
        {"po messages a0.msg -o none/a0.pot", 3,
         "qrxnl: cannot write none/a0.pot: No such file or directory (making a temporary file in none)\n"},
    };
    for (const Case& c : cases) {
        test::ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
        if (c.err) {
            EXPECT_EQ(r.err, c.err) << c.arguments;
        }
        EXPECT_EQ(r.out, "") << c.arguments;
    }
    // 437 holds the byte; and a caller that closed its standard input gets
    // the file opened as descriptor 0.
    EXPECT_EQ(run("po messages a0.msg -o a0.pot").status, 0);
    // With standard input closed, the next file opened gets the lowest free number, 0. Code that
    // took 0 for a failure or for standard input would go wrong here.
    test::ToolRun r = run("po messages a0.msg -o closed.pot <&-");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("closed.pot"), file("a0.pot"));
}

TEST_F(QrxnlPoMessagesTest, CompileRefusesTheMistakesByNameAndWritesNothing) {
    dir.write("fr.msg", "the old file");
    test::ToolRun r = run("compile --po " + fixture("messages-fr-mistakes.po") + " -o fr.msg");
    EXPECT_EQ(r.status, 2);
    const std::string po = "qrxnl: " + fixture("messages-fr-mistakes.po");
    // The numbers passed in are lines of the fixture, so adding or removing a line there shifts
    // them. The whole of stderr is compared: the five refusals come in file order from a single
    // run, which does not stop at the first, and the closing count must agree.
    auto at = [&](int line) { return po + ":" + std::to_string(line) + ": "; };
    EXPECT_EQ(r.err, at(43) + "QRX0003E: the translation has the insertion points %1; the original has %1 %2: keep "
                              "each of the original's, in any order\n" +
                         at(50) + "QRX0004W: the entry is fuzzy: review the translation and remove the fuzzy flag, "
                                  "or compile with --use-fuzzy\n" +
                         at(56) + "QRX0007P: code page 850 cannot hold \"\u202f\" (U+202F), at byte 61 of the translation\n" +
                         at(63) + "QRX0008W: the template's message 8 is QRX0008E: a type letter cannot change\n" +
                         at(69) + "QRX0099E: no message of the template has this identifier: its messages are 1 to 8; "
                                  "if the PO was merged with a newer template, its header still describes the old "
                                  "file: take the template's header (sed '/^$/q' NEW.pot >header.pot && msgcat "
                                  "--use-first header.pot THIS.po -o THIS.po), or compile with --template "
                                  "NEW.pot\n" +
                         po + ": 5 refused; nothing written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("fr.msg"), "the old file");
    // The option lifts the fuzzy refusal alone, so five refusals become four and the file is still
    // not written.
    r = run("compile --po " + fixture("messages-fr-mistakes.po") + " --use-fuzzy -o fr.msg");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("QRX0004W"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4 refused; nothing written"), std::string::npos) << r.err;
}

TEST_F(QrxnlPoMessagesTest, ACompiledTranslationIsWhatTheLibraryServes) {
    test::ToolRun r = run("compile --po " + fixture("messages-fr.po") + " -o QRX.MSG --statistics");
    EXPECT_EQ(r.status, 0) << r.err;
    // The figures add up: 5 translated and 1 untranslated make 6 messages, and with 2 absent
    // numbers they fill 1 to 8.
    EXPECT_EQ(r.out,
              "QRX.MSG: 6 messages from 1 to 8: 5 translated (0 of them fuzzy), 1 untranslated (original text "
              "kept); 2 numbers absent, 16-bit index, 443 bytes\n");
    // A.LOG is insertion 1 and 5 is insertion 2, yet the French sentence shows 5 first, so the
    // points are filled by number and not by position. The shell turns the doubled backslash into
    // one, and --drive makes Z: the working directory.
    r = run("message 3 A.LOG 5 --utf8 --file Z:\\\\QRX.MSG --drive Z=.");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "QRX0003E: Le système a renvoyé le code 5 : le fichier journal A.LOG n'a pas pu être ouvert.\n");
    r = run("message 5 --file Z:\\\\QRX.MSG --drive Z=.");
    EXPECT_EQ(r.status, 1);
    // To standard output, the figures go to stderr.
    r = run("compile --po - -o - --statistics <" + fixture("messages-fr.po") + " >piped.msg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("piped.msg"), file("QRX.MSG"));
    // 33 is the length of the text compared, 17 for "standard output: " and 16 for "6 messages
    // from ".
    EXPECT_EQ(r.err.substr(0, 33), "standard output: 6 messages from ");
}

TEST_F(QrxnlPoMessagesTest, CompileTakesTheCodePageNamedOverTheHeaders) {
    const std::string po = fixture("messages-fr.po");
    ASSERT_EQ(run("compile --po " + po + " -o header.msg").status, 0);
    // The French letters of the fixture are the same bytes in 437 and 850;
    // the file records a page other than 437 (the fixture's header says 850).
    auto withoutPage = [](std::string bytes) { return bytes.size() < 20 ? bytes : bytes.replace(16, 4, 4, '\0'); };
    // The page is stored low byte first after the letters CP: 0x52 and 0x03 make 0x0352, which is
    // 850. The length is given so that exactly the four bytes at offsets 16 to 19 are compared.
    const std::string recorded850("CP\x52\x03", 4);
    EXPECT_EQ(file("header.msg").substr(16, 4), recorded850);
    for (const char* page : {"437", "850"}) {
        test::ToolRun r = run("compile --po " + po + " --codepage " + page + " -o named.msg");
        EXPECT_EQ(r.status, 0) << page << ": " << r.err;
        // For 437 the field is four zero bytes although the header says 850, so the option wins.
        // With the field blanked, the rest of the file must be identical for both pages.
        EXPECT_EQ(file("named.msg").substr(16, 4), std::string(page) == "850" ? recorded850 : std::string(4, '\0'));
        EXPECT_EQ(withoutPage(file("named.msg")), withoutPage(file("header.msg"))) << page;
    }
    test::ToolRun r = run("compile --po " + po + " --codepage 932 -o japanese.msg");
    EXPECT_EQ(r.status, 2);
    // Only the first line is compared, so further refusals may follow it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "qrxnl: " + po + ":30: QRX0001I: code page 932 cannot hold \"\u00e8\" (U+00E8), at byte 26 of the translation");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "japanese.msg"));
}

TEST_F(QrxnlPoMessagesTest, CompileStatusesForMissingMalformedAndMisusedInput) {
    dir.write("broken.po", "msgid \"x\nmsgstr \"\"\n");
    dir.write("src.txt", "component QRX\nfirst 1\n0001 E one\n");
    dir.write("plain.po", "msgid \"x\"\nmsgstr \"y\"\n");
    // Copied into the directory so that the table below can name it with a plain literal.
    dir.write("fr.po", test::slurp(fixture("messages-fr.po")));
    // Several of the 64 cases name broken.po, which alone would give 2, so wrong arguments must be
    // found before the PO's content is judged. The last case has a good PO, so only its output
    // directory can fail.
    struct Case {
        const char* arguments;
        int status;
        const char* errPiece;
    } cases[] = {
        {"compile --po none.po -o x.msg", 1, "qrxnl: cannot read none.po: No such file or directory"},
        {"compile --po broken.po -o x.msg", 2, "qrxnl: broken.po:2: end-of-line within string"},
        {"compile --po plain.po -o x.msg", 2,
         "qrxnl: plain.po: the header has no X-Qrx-Source field (a PO made by qrxnl po messages has it)\n"},
        {"compile src.txt --po broken.po -o x.msg", 64, "excludes"},
        {"compile -o x.msg", 64, "compile needs a message source or --po TRANSLATION.po"},
        {"compile src.txt --use-fuzzy -o x.msg", 64, "requires"},
        {"compile --po broken.po --codepage 1252 -o x.msg", 64, "1252"},
        {"compile --po fr.po -o none/x.msg", 3,
         "qrxnl: cannot write none/x.msg: No such file or directory (making a temporary file in none)\n"},
    };
    for (const Case& c : cases) {
        test::ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
        EXPECT_NE(r.err.find(c.errPiece), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.msg")) << c.arguments;
    }
}

}  // namespace
}  // namespace qrx
