// qrxnl probe --request: the request the module was handed, its six record
// table slots named one by one, each the far pointer the bytes hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "request/request_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

struct FarText {
    unsigned selector = 0, offset = 0;
    bool operator==(const FarText&) const = default;
};

FarText farAt(const std::vector<unsigned>& bytes, std::size_t at) {
    return {bytes[at + 2] | (bytes[at + 3] << 8), bytes[at] | (bytes[at + 1] << 8)};
}

TEST(QrxnlProbeRequest, EachSlotIsNamedWithThePointerItsBytesHold) {
    test::TempDir dir;
    const test::ToolRun r = test::runShell(
        dir.path(), "QRX_PROBLEM_LOG=$PWD/p.jsonl \"$QRXNL\" probe --request Om1sxp s:DUMPFMT s:12w s:X.LOG s:full "
                    "w:2 b:4142 null");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    unsigned tableSel = 0, tableOff = 0, probeSel = 1, probeOff = 1;
    ASSERT_EQ(std::sscanf(line.c_str(), "RecordTable at %4X:%4X, ProbeData %4X:%4X", &tableSel, &tableOff, &probeSel,
                          &probeOff),
              4)
        << line;
    EXPECT_EQ((FarText{probeSel, probeOff}), (FarText{0, 0})) << "null probe data";
    const char* names[] = {"GaRecord", "MgRecord", "DsRecord", "ErRecord", "Originator", "RequestTag"};
    std::vector<FarText> slots;
    for (unsigned i = 0; i < 6; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        char name[16] = {};
        unsigned index = 99;
        FarText at;
        ASSERT_EQ(std::sscanf(line.c_str(), "  slot %u %15s %4X:%4X", &index, name, &at.selector, &at.offset), 4)
            << line;
        EXPECT_EQ(index, i);
        EXPECT_STREQ(name, names[i]);
        slots.push_back(at);
    }
    // The dump: offset, then 16 bytes a line, from the request's start.
    std::vector<unsigned> bytes;
    while (std::getline(lines, line) && line.size() > 5) {
        std::istringstream words(line.substr(5));
        for (std::string word; words >> word;) bytes.push_back(static_cast<unsigned>(std::stoul(word, nullptr, 16)));
    }
    ASSERT_EQ(bytes.size(), probe_request::kSize);
    EXPECT_EQ(line, "1") << "the problem number, after the request";
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(slots[i], farAt(bytes, probe_request::slot(i))) << names[i];
    // The table lies at its place in the request; the records the format
    // asked for are in the request's segment, the others absent.
    EXPECT_GE(tableOff, probe_request::kRecordTable);
    for (unsigned i : {1u, 3u}) EXPECT_EQ(slots[i].selector, tableSel) << names[i];
    for (unsigned i : {0u, 2u}) EXPECT_EQ(slots[i], (FarText{0, 0})) << names[i];
    EXPECT_NE(slots[4], (FarText{0, 0}));
}

}  // namespace
}  // namespace qrx
