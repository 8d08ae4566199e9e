/*
 * Takes message files from source text to bytes and back. parseSource turns text into a catalog,
 * build turns the catalog into the file's bytes, and read and formatSource go the other way, so a
 * round trip through all four must give the same bytes. findRecord looks a single message up
 * directly in the bytes. Error carries the reason for a refusal and, for source text, the line at
 * fault.
 */
#include <gtest/gtest.h>

#include "tools/msgfile/msgfile.h"

namespace qrx::msgfile {
namespace {

// Number 4 is left out to make a gap. The "\\c" at the end of message 6 keeps the line end from
// being added, and message 7 is "H" with no text, which becomes the absent marker.
constexpr std::string_view kSource =
    "# a comment\n"
    "component QRX\n"
    "first 3\n"
    "index 16\n"
    "0003 E Tab\\there and \\x01 and a backslash \\\\.\n"
    "0005 I Two\\r\\nlines\n"
    "0006 P Prompt: \\c\n"
    "0007 H\n";

TEST(MessageSourceTest, CompilesToTheFileTheReaderExpects) {
    Error error;
    auto catalog = parseSource(kSource, error);
    ASSERT_TRUE(catalog) << error.line << ": " << error.message;
    auto file = build(*catalog, error);
    ASSERT_TRUE(file) << error.message;
    const auto& f = *file;
    // The header fields are read at fixed offsets: the component at bytes 8 to 10, then two 16-bit
    // numbers with the low byte first.
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 11), "QRX");
    EXPECT_EQ(f[11] | (f[12] << 8), 4);  // K: 3 to 7
    EXPECT_EQ(f[13] | (f[14] << 8), 3);
    EXPECT_NE(f[15], 0);
    struct { std::uint16_t number; std::optional<std::string_view> record; } cases[] = {
        {2, std::nullopt}, {3, "ETab\there and \x01 and a backslash \\.\r\n"}, {4, std::nullopt},
        {5, "ITwo\r\nlines\r\n"}, {6, "PPrompt: "}, {7, std::nullopt /* H CR LF is absent */},
        {8, std::nullopt}};
    // A gap, an absent marker and a number outside the range all give no record, so a caller
    // cannot tell them apart.
    for (const auto& c : cases) EXPECT_EQ(findRecord(f, c.number), c.record) << c.number;
}

TEST(MessageSourceTest, DumpingAndCompilingAgainGivesTheSameFile) {
    for (const char* index : {"16", "32"}) {
        std::string source(kSource);
        // The replaced text is 8 characters long, and the rest of the source stays the same for
        // both index widths.
        source.replace(source.find("index 16"), 8, std::string("index ") + index);
        Error error;
        auto file = build(*parseSource(source, error), error);
        ASSERT_TRUE(file);
        auto back = read(*file, error);
        ASSERT_TRUE(back) << error.message;
        auto again = parseSource(formatSource(*back), error);
        ASSERT_TRUE(again) << error.line << ": " << error.message << "\n" << formatSource(*back);
        // Comparing bytes rather than catalogs also covers the header and the index.
        EXPECT_EQ(build(*again, error), file) << index;
    }
}

TEST(MessageSourceTest, OddRecordsSurviveTheTripThroughSource) {
    // The hard case is a text that really ends in a backslash and c: formatSource has to escape
    // the backslash, or parsing would take the pair as the mark for no line end.
    const std::vector<std::string> records = {
        "\nline feed as the type letter\r\n", "\r", "Eends in a backslash\\", "Eends in \\c",
        "\\ a backslash type", "E", "?"};
    Error error;
    Catalog catalog{"QRX", 0, false, records};
    auto again = parseSource(formatSource(catalog), error);
    ASSERT_TRUE(again) << error.line << ": " << error.message << "\n" << formatSource(catalog);
    EXPECT_EQ(again->records, records) << formatSource(catalog);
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
        {"component QRX\nfirst 1\n0001 EX text\n", 3, "type letter"},
        {"component QRX\nfirst 1\n70000 E x\n", 3, "65535"},
        {"component QRX\nfirst 1\n", 2, "no messages"},
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(parseSource(c.source, error)) << c.source;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.source << " -> " << error.message;
        // The line is the one where the mistake shows, so a missing "first" is reported at the
        // message that needs it, and a source without messages at its last line.
        EXPECT_EQ(error.line, c.line) << c.source;
    }
}

TEST(MessageSourceTest, ASixteenBitIndexRefusesOffsetsPast65535) {
    // 700 records of 101 bytes are 70700 bytes, more than a 16-bit offset can reach; the same
    // catalog builds once the index is wide.
    Catalog big{"QRX", 1, false, std::vector<std::string>(700, "E" + std::string(100, 'x'))};
    Error error;
    EXPECT_FALSE(build(big, error));
    EXPECT_NE(error.message.find("index 32"), std::string::npos);
    big.wideIndex = true;
    EXPECT_TRUE(build(big, error));
}

TEST(MessageFileReaderTest, RejectsIndexesThatPointOutsideTheFile) {
    Error error;
    auto file = *build(Catalog{"QRX", 1, false, {"Ea\r\n", "Eb\r\n"}}, error);
    // The cuts leave an empty file, part of the header, part of the index, and a last record that
    // lacks its final byte.
    for (std::size_t cut : {std::size_t{0}, std::size_t{30}, std::size_t{33}, file.size() - 1}) {
        std::vector<std::uint8_t> shorter(file.begin(), file.begin() + static_cast<long>(cut));
        EXPECT_FALSE(read(shorter, error)) << "cut at " << cut;
        // findRecord works on raw bytes without read having checked them first, so it has to
        // refuse a bad index by itself.
        EXPECT_FALSE(findRecord(shorter, 2)) << "cut at " << cut;
    }
    auto crossed = file;
    crossed[31] = 0xFF;  // entry 0 beyond entry 1
    EXPECT_FALSE(read(crossed, error));
    EXPECT_FALSE(findRecord(crossed, 1));
}

}  // namespace
}  // namespace qrx::msgfile
