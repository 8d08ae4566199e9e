#include <gtest/gtest.h>

#include "msgfile/msgfile.h"

namespace qrx::msgfile {
namespace {

// Message 4 is left out, so the file must carry a gap. The doubled backslashes reach the parser as
// single ones: it sees the escapes \t, \x01, \\, \r and \n, and the \c that keeps CR LF from being
// added to message 6.
constexpr std::string_view kSource =
    "# a comment\n"
    "component QRX\n"
    "first 3\n"
    "index 16\n"
    "0003 E Tab\\there and \\x01 and a backslash \\\\.\n"
    "0005 I Two\\r\\nlines\n"
    "0006 P Prompt: \\c\n"
    "0007 H\n";

// Blanks around a keyword's value and before a comment, one to four of
// them, spaces and TABs mixed, are all taken away, and a line of blanks
// alone is an empty line.
TEST(MessageSourceTest, BlanksOfAnyCountAroundKeywordsAreTrimmed) {
    for (const char* blanks : {" ", "\t", "  ", " \t ", "\t \t "}) {
        const std::string b = blanks;
        const std::string source = b + "\n" + b + "# a comment\n" + "component" + b + "QRX" + b + "\n" + "first" + b +
                                   "3" + b + "\r\n" + "index" + b + "32" + b + "\n" + "0003 E text\n";
        Error error;
        auto catalog = parseSource(source, error);
        ASSERT_TRUE(catalog) << "blanks \"" << b << "\": " << error.line << ": " << error.message;
        EXPECT_EQ(catalog->component, "QRX");
        EXPECT_EQ(catalog->first, 3);
        EXPECT_TRUE(catalog->wideIndex);
        ASSERT_EQ(catalog->records.size(), 1u);
    }
}

TEST(MessageSourceTest, CompilesToTheFileTheReaderExpects) {
    Error error;
    auto catalog = parseSource(kSource, error);
    ASSERT_TRUE(catalog) << error.line << ": " << error.message;
    auto file = build(*catalog, error);
    ASSERT_TRUE(file) << error.message;
    const auto& f = *file;
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 11), "QRX");
    // The field holds the last number less the first, 7 - 3 = 4, so there is one record more than
    // it says.
    EXPECT_EQ(f[11] | (f[12] << 8), 4);  // K: 3 to 7
    EXPECT_EQ(f[13] | (f[14] << 8), 3);
    EXPECT_NE(f[15], 0);
    // Absent numbers are tried on both sides of the range, 2 and 8, and inside it, 4. Message 7
    // counts towards the range although no record is found for it.
    struct { std::uint16_t number; std::optional<std::string_view> record; } cases[] = {
        {2, std::nullopt}, {3, "ETab\there and \x01 and a backslash \\.\r\n"}, {4, std::nullopt},
        {5, "ITwo\r\nlines\r\n"}, {6, "PPrompt: "}, {7, std::nullopt /* H CR LF is absent */},
        {8, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(findRecord(f, c.number), c.record) << c.number;
}

TEST(MessageSourceTest, DumpingAndCompilingAgainGivesTheSameFile) {
    for (const char* index : {"16", "32"}) {
        std::string source(kSource);
        source.replace(source.find("index 16"), 8, std::string("index ") + index);
        Error error;
        auto file = build(*parseSource(source, error), error);
        ASSERT_TRUE(file);
        auto back = read(*file, error);
        ASSERT_TRUE(back) << error.message;
        auto again = parseSource(formatSource(*back), error);
        ASSERT_TRUE(again) << error.line << ": " << error.message << "\n" << formatSource(*back);
        EXPECT_EQ(build(*again, error), file) << index;
    }
}

TEST(MessageSourceTest, OddRecordsSurviveTheTripThroughSource) {
    // Only the first record ends in the CR LF that parsing normally adds, so the source written
    // for the others has to suppress it. The fourth ends in a real backslash and c, which must not
    // be taken for that suppressing escape.
    const std::vector<std::string> records = {
        "\nline feed as the type letter\r\n", "\r", "Eends in a backslash\\", "Eends in \\c",
        "\\ a backslash type", "E", "?"};
    Error error;
    Catalog catalog{"QRX", 0, false, records};
    auto again = parseSource(formatSource(catalog), error);
    ASSERT_TRUE(again) << error.line << ": " << error.message << "\n" << formatSource(catalog);
    EXPECT_EQ(again->records, records) << formatSource(catalog);
}

// A 932 source as an ordinary editor saves it: ソ is 0x83 0x5C and 表 is
// 0x95 0x5C, their second byte a backslash when read byte by byte.
constexpr std::string_view kJapaneseSource =
    "component QRX\n"
    "first 1\n"
    "codepage 932\n"
    "0001 E \x83\x5C\x83\x74\x83\x67\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n"
    "0002 P \x95\x5C\x82\xF0\x8F\x6F\x82\xB5\x82\xDC\x82\xB7\x81\x48\x95\x5C\\c\n"
    "0003 I a\\tb \x83\x5Cn\n";

TEST(MessageSourceTest, ACodePage932SourceTakesTheSecondByteAsItStands) {
    for (bool lineGiven : {true, false}) {
        std::string source(kJapaneseSource);
        if (!lineGiven) source.erase(source.find("codepage 932\n"), 13);
        Error error;
        auto catalog = parseSource(source, error, lineGiven ? 0 : 932);
        ASSERT_TRUE(catalog) << error.line << ": " << error.message;
        EXPECT_EQ(catalog->codePage, 932);
        ASSERT_EQ(catalog->records.size(), 3u);
        EXPECT_EQ(catalog->records[0].substr(0, 3), "E\x83\x5C");
        // The text ends in 表, its 0x5C followed by the \c that drops CR LF.
        EXPECT_EQ(catalog->records[1], "P\x95\x5C\x82\xF0\x8F\x6F\x82\xB5\x82\xDC\x82\xB7\x81\x48\x95\x5C");
        EXPECT_EQ(catalog->records[2], "Ia\tb \x83\x5Cn\r\n");
        // The file records the page; its dump is a 932 source that gives
        // the same file back, and the same source read byte by byte fails.
        auto file = build(*catalog, error);
        ASSERT_TRUE(file) << error.message;
        EXPECT_EQ(std::string(file->begin() + 16, file->begin() + 20), std::string("CP\xA4\x03", 4));
        auto back = read(*file, error);
        ASSERT_TRUE(back) << error.message;
        EXPECT_EQ(back->codePage, 932);
        const std::string dumped = formatSource(*back);
        EXPECT_NE(dumped.find("codepage 932\n"), std::string::npos) << dumped;
        EXPECT_NE(dumped.find("\x83\x5C\x83\x74"), std::string::npos) << dumped;
        auto again = parseSource(dumped, error);
        ASSERT_TRUE(again) << error.line << ": " << error.message << "\n" << dumped;
        EXPECT_EQ(build(*again, error), file);
    }
    std::string bytewise(kJapaneseSource);
    bytewise.erase(bytewise.find("codepage 932\n"), 13);
    Error error;
    EXPECT_FALSE(parseSource(bytewise, error));
    EXPECT_EQ(error.line, 3);
    EXPECT_NE(error.message.find("the byte 0x5C behind 0x83"), std::string::npos) << error.message;
    EXPECT_NE(error.message.find("--codepage 932"), std::string::npos) << error.message;
    EXPECT_NE(error.message.find("\\x5C"), std::string::npos) << error.message;
}

// Under 932 a lead byte with no second byte cannot be written as itself;
// the dump spells it out and the source gives it back.
TEST(MessageSourceTest, ALoneLeadByteTravelsAsAnEscapeUnder932) {
    const std::vector<std::string> records = {"E\x81", "E\x81\r\n", "E\x81 x\r\n", "E\x81\\", "Ea\x83\x5C\\c"};
    Catalog catalog{"QRX", 1, false, records, 932};
    const std::string source = formatSource(catalog);
    Error error;
    auto again = parseSource(source, error);
    ASSERT_TRUE(again) << error.line << ": " << error.message << "\n" << source;
    EXPECT_EQ(again->records, records) << source;
    // Written raw, the same lead byte is refused with its line.
    EXPECT_FALSE(parseSource("component QRX\nfirst 1\ncodepage 932\n0001 E ok\n0002 E \x81\n", error));
    EXPECT_EQ(error.line, 5);
    EXPECT_NE(error.message.find("lead byte 0x81"), std::string::npos) << error.message;
    // A page the file cannot record, or one that disagrees with the source.
    EXPECT_FALSE(parseSource("component QRX\nfirst 1\ncodepage 1252\n0001 E x\n", error));
    EXPECT_FALSE(parseSource("component QRX\nfirst 1\ncodepage 850\n0001 E x\n", error, 932));
    EXPECT_NE(error.message.find("850"), std::string::npos) << error.message;
    EXPECT_FALSE(build(Catalog{"QRX", 1, false, {"Ex"}, 1252}, error));
}

TEST(MessageSourceTest, ErrorsNameTheLineAtFault) {
    struct { const char* source; int line; const char* says; } cases[] = {
        {"component QR\n", 1, "three characters"},
        {"first 1\n0001 E x\n", 2, "component"},
        {"component QRX\n0001 E x\n", 2, "first"},
        {"component QRX\nfirst 5\n0004 E x\n", 3, "ascend"},
        {"component QRX\nfirst 1\n0001 E x\n0001 E y\n", 4, "ascend"},
        {"component QRX\nfirst 1\nindex 8\n", 3, "16 or 32"},
        {"component QRX\nfirst 1\n0001 E bad \\q\n", 3, "escape"},
        {"component QRX\nfirst 1\n0001 E \\x4\n", 3, "two hex digits"},
        // \c ends a record's line only as its last two characters.
        {"component QRX\nfirst 1\n0001 E a\\cb\n", 3, "unknown escape \\c"},
        {"component QR\\c\n", 1, "unknown escape \\c"},
        {"component QRX\nfirst 1\n0001 EX text\n", 3, "type letter"},
        {"component QRX\nfirst 1\n70000 E x\n", 3, "65535"},
        {"component QRX\nfirst 1\n", 2, "no messages"},
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(parseSource(c.source, error)) << c.source;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.source << " -> " << error.message;
        EXPECT_EQ(error.line, c.line) << c.source;
    }
}

TEST(MessageSourceTest, ASixteenBitIndexRefusesOffsetsPast65535) {
    Catalog big{"QRX", 1, false, std::vector<std::string>(700, "E" + std::string(100, 'x'))};
    Error error;
    EXPECT_FALSE(build(big, error));
    EXPECT_NE(error.message.find("index 32"), std::string::npos);
    big.wideIndex = true;
    EXPECT_TRUE(build(big, error));
}

TEST(MessageSourceTest, ATabMaySeparateTheNumberAndTheTypeLetter) {
    Error error;
    auto catalog = parseSource("component\tQRX\nfirst\t1\n0001\tE tab\there\n0002\tW\n", error);
    ASSERT_TRUE(catalog) << error.line << ": " << error.message;
    EXPECT_EQ(catalog->records, (std::vector<std::string>{"Etab\there\r\n", "W\r\n"}));
}

TEST(MessageSourceTest, EveryComponentSurvivesTheTripThroughSource) {
    // Each component is exactly three bytes, as the parser demands. The one that starts with a NUL
    // needs its explicit length, or it would be empty.
    for (const std::string& component : std::vector<std::string>{"A B", " QR", "QR ", "\\#x", std::string("\0\r\n", 3), "\t\x7F\xFF", "c\\c"}) {
        Catalog catalog{component, 7, true, {"Ex\r\n"}};
        Error error;
        auto again = parseSource(formatSource(catalog), error);
        ASSERT_TRUE(again) << error.line << ": " << error.message << "\n" << formatSource(catalog);
        EXPECT_EQ(again->component, component) << formatSource(catalog);
    }
}

TEST(MessageSourceTest, RecordsAndOffsetsTheLibraryCannotReadAreRefusedNamingTheMessage) {
    Error error;
    // A record of 65536 bytes, in the source and in a catalog.
    const std::string longText(65533, 'x');  // with E and CR LF: 65536 bytes
    EXPECT_FALSE(parseSource("component QRX\nfirst 1\n0001 E a\n0002 E " + longText + "\n", error));
    EXPECT_EQ(error.line, 4);
    EXPECT_NE(error.message.find("message 2 is 65536 bytes"), std::string::npos) << error.message;
    Catalog wide{"QRX", 1, true, {"Ea", "E" + longText + "\r\n"}};
    EXPECT_FALSE(build(wide, error));
    EXPECT_NE(error.message.find("message 2 is 65536 bytes"), std::string::npos) << error.message;
    wide.records[1].pop_back();  // 65535 bytes: served whole
    EXPECT_TRUE(build(wide, error)) << error.message;
    // A 16-bit index: the first message that ends past offset 65535.
    Catalog narrow{"QRX", 10, false, std::vector<std::string>(700, "E" + std::string(99, 'x'))};
    // The records start after the 31-byte header and 701 two-byte index entries, at 1433. Each
    // takes 100 bytes, so message 650 ends at 65533 and still fits, while 651, the 642nd record,
    // ends at 1433 + 64200 = 65633.
    EXPECT_FALSE(build(narrow, error));
    EXPECT_NE(error.message.find("message 651 ends at offset 65633"), std::string::npos);
    EXPECT_EQ(error.line, 0);
    // Numbers past 65535.
    EXPECT_FALSE(build(Catalog{"QRX", 65535, true, {"Ea", "Eb"}}, error));
    EXPECT_NE(error.message.find("65535"), std::string::npos) << error.message;
}

TEST(MessageFileReaderTest, RefusesFilesTheLibraryWouldServeOtherwiseThanWritten) {
    Error error;
    // A 32-bit index whose record spans 65536 bytes: the library would take
    // its length modulo 65536.
    auto wide = *build(Catalog{"QRX", 1, true, {"Ea", "E" + std::string(65534, 'x')}}, error);
    // build refuses a record of 65536 bytes, so the longest one it accepts is stretched by one
    // byte. The third index entry, at 31 + 8, marks where that record ends and must follow the
    // file's new size, 31 + 12 + 2 + 65536 = 65581, low byte first.
    wide.push_back('y');
    wide[31 + 8] = static_cast<std::uint8_t>(wide.size());
    wide[31 + 9] = static_cast<std::uint8_t>(wide.size() >> 8);
    wide[31 + 10] = static_cast<std::uint8_t>(wide.size() >> 16);
    EXPECT_FALSE(read(wide, error));
    EXPECT_NE(error.message.find("message 2 is 65536 bytes"), std::string::npos) << error.message;
    // A 16-bit index of 32769 entries, whose skip would wrap; every entry
    // points at the header, so each record is empty.
    std::vector<std::uint8_t> narrow(31 + 2 * 32770, 0);
    narrow[11] = 0x00;
    narrow[12] = 0x80;  // K = 32768
    narrow[15] = 1;
    EXPECT_FALSE(read(narrow, error));
    EXPECT_NE(error.message.find("past offset 65535"), std::string::npos) << error.message;
    narrow[12] = 0x7F;  // K = 32767 is still readable
    EXPECT_TRUE(read(narrow, error)) << error.message;
}

TEST(MessageFileReaderTest, TheDumpReadsPieceByPieceAndSaysWhatTheSourceSays) {
    // A source that counts its reads and fails on request.
    class Counted final : public FileSource {
    public:
        explicit Counted(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
        std::vector<std::uint8_t> bytes;
        int reads = 0, failAt = 0;
        std::size_t largest = 0;
        std::uint64_t size() const override { return bytes.size(); }
        bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& why) override {
            largest = std::max(largest, into.size());
            // The count goes up before the comparison, so the first read is number 1 and a failAt
            // of 0 never fails.
            if (++reads == failAt) {
                why = "Input/output error";
                return false;
            }
            std::copy_n(bytes.begin() + static_cast<long>(offset), into.size(), into.begin());
            return true;
        }
    };
    Error error;
    const Catalog catalog = *parseSource(kSource, error);
    Counted source(*build(catalog, error));
    std::string text;
    ASSERT_TRUE(dump(source, [&](std::string_view s) { text += s; return true; }, error)) << error.message;
    EXPECT_EQ(text, formatSource(catalog));
    EXPECT_EQ(source.reads, 2 + 5);  // the header, the index, then each record
    // The largest piece is message 3 with 36 bytes, ahead of the 31-byte header. The whole file is
    // over 100 bytes, so reading it in one go would break this bound.
    EXPECT_LT(source.largest, 40u);
    source.reads = 0;
    // The fourth read is the second record, after the header, the index and the first record, so
    // the failure comes partway through the messages.
    source.failAt = 4;
    EXPECT_FALSE(dump(source, [](std::string_view) { return true; }, error));
    EXPECT_EQ(error.message, "Input/output error");
    source.failAt = 0;
    EXPECT_FALSE(dump(source, [](std::string_view) { return false; }, error));
}

TEST(MessageFileReaderTest, RejectsIndexesThatPointOutsideTheFile) {
    Error error;
    auto file = *build(Catalog{"QRX", 1, false, {"Ea\r\n", "Eb\r\n"}}, error);
    // The file is 45 bytes long. The cuts leave nothing, one byte less than the header, a header
    // with only the first of three index entries, and a last record short of its final byte.
    for (std::size_t cut : {std::size_t{0}, std::size_t{30}, std::size_t{33}, file.size() - 1}) {
        std::vector<std::uint8_t> shorter(file.begin(), file.begin() + static_cast<long>(cut));
        EXPECT_FALSE(read(shorter, error)) << "cut at " << cut;
        EXPECT_FALSE(findRecord(shorter, 2)) << "cut at " << cut;
    }
    auto crossed = file;
    // Entry 0 becomes 255 while entry 1 stays 41, so a length taken as their difference would be
    // negative.
    crossed[31] = 0xFF;  // entry 0 beyond entry 1
    EXPECT_FALSE(read(crossed, error));
    EXPECT_FALSE(findRecord(crossed, 1));
}

}  // namespace
}  // namespace qrx::msgfile
