// qrxnl problems on a log written by hand: each column as a report's fields
// give it, whatever their JSON kind, and lines that are no report named.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A row is printed with fixed widths; the words of it are what a reader
// (or a script) takes from it.
std::vector<std::string> words(const std::string& row) {
    std::vector<std::string> out;
    std::istringstream in(row);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(QrxnlProblems, EachFieldShowsByItsKind) {
    test::TempDir dir;
    dir.write("p.jsonl",
              R"({"number":1,"time":"2027-01-03T12:00:00.000Z","originator":"DUMPFMT",)"
              R"("message":{"number":12,"file":"QRX.MSG","type":"E"},"er":{"data":{"length":3,"hex":"61015A"}}})"
              "\n\n"
              R"({"number":2,"originator":{"unreadable":true,"address":"7FF7:0010"},"message":{"number":7,"file":{"x":1}}})"
              "\n"
              R"({"number":3,"originator":null,"er":{"data":{"length":30,"hex":")" +
                  std::string(60, '4') + "\"}}}\n"
              "not a report at all\n"
              "[1,2]\n");
    test::ToolRun r = test::runQrxnl(dir.path(), "problems --log p.jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 6u) << r.out;
    EXPECT_EQ(words(rows[0]), (std::vector<std::string>{"NUMBER", "TIME", "ORIGIN", "MSG", "FILE", "TYPE", "DATA",
                                                        "PREVIEW"}));
    EXPECT_EQ(words(rows[1]), (std::vector<std::string>{"1", "2027-01-03T12:00:00.000Z", "DUMPFMT", "12", "QRX.MSG",
                                                        "E", "3", "a.Z"}));
    // An object that says it could not be read is named so; any other
    // object shows as its JSON.
    EXPECT_EQ(words(rows[2]), (std::vector<std::string>{"2", "(unreadable)", "7", R"({"x":1})"}));
    // The preview stops at 24 characters of the data.
    EXPECT_EQ(words(rows[3]), (std::vector<std::string>{"3", "30", std::string(24, 'D')}));
    EXPECT_EQ(rows[4], "(a line that is not a report: not a report at all)");
    EXPECT_EQ(rows[5], "(a line that is not a report: [1,2])");

    r = test::runQrxnl(dir.path(), "problems --log p.jsonl --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 5u) << "every line but the empty one, as it is";
}

}  // namespace
}  // namespace qrx
