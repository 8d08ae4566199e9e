// qrxnl string and qrxnl catalogue run as a person runs them: the output must
// carry every text unchanged, and an empty id must fail with status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "tests/support/temp_dir.h"

namespace qrx {
namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// The tool beside the library module in the build tree; stderr joins stdout.
ToolRun qrxnl(const std::string& arguments) {
    const auto tool = std::filesystem::path(QRX_MODULE_DIR) / "tools" / "qrxnl" / "qrxnl";
    ToolRun r;
    if (!std::filesystem::exists(tool)) {
        r.out = tool.string() + " is not built";
        return r;
    }
    FILE* pipe = popen((tool.string() + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(StringCommandsTest, StringPrintsTheTextWithItsTabsAndBlanks) {
    for (std::uint16_t id : {8206, 12804, 13832, 17656, 17721, 35073}) {
        ToolRun r = qrxnl("string " + std::to_string(id));
        EXPECT_EQ(r.status, 0) << id << ": " << r.out;
        EXPECT_EQ(r.out, std::string(libraryString(id)) + "\n") << id;
    }
}

TEST(StringCommandsTest, StringFailsWithStatus1ForAnEmptyId) {
    for (std::uint16_t id : {0, 80, 8200, 35072, 65535}) {
        ToolRun r = qrxnl("string " + std::to_string(id));
        EXPECT_EQ(r.status, 1) << id << ": " << r.out;
        EXPECT_NE(r.out.find("string " + std::to_string(id) + " has the empty text"), std::string::npos) << r.out;
    }
    EXPECT_EQ(qrxnl("string 65536").status, 64);
}

TEST(StringCommandsTest, TsvCatalogueUnescapesToEveryText) {
    test::TempDir dir;
    const auto file = dir.path() / "c.tsv";
    ToolRun r = qrxnl("catalogue --format tsv -o " + file.string());
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "id\tlength\ttext");
    int rows = 0;
    while (std::getline(in, line)) {
        ++rows;
        std::istringstream fields(line);
        unsigned id = 0;
        std::size_t length = 0;
        char tab1 = 0, tab2 = 0;
        fields >> id >> std::noskipws >> tab1 >> length >> tab2;
        ASSERT_TRUE(fields && tab1 == '\t' && tab2 == '\t') << line;
        std::string escaped(line.substr(static_cast<std::size_t>(fields.tellg()))), text;
        EXPECT_EQ(escaped.find('\t'), std::string::npos) << line;
        for (std::size_t i = 0; i < escaped.size(); ++i)
            text += escaped[i] != '\\' ? escaped[i] : (escaped[++i] == 't' ? '\t' : escaped[i]);
        EXPECT_EQ(text, libraryString(static_cast<std::uint16_t>(id))) << line;
        EXPECT_EQ(length, text.size()) << line;
    }
    EXPECT_EQ(rows, 809);
}

TEST(StringCommandsTest, JsonCatalogueHoldsTheTextsAndTheBundles) {
    ToolRun r = qrxnl("catalogue --format json");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 200);
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out.substr(0, 200);
    EXPECT_EQ(doc["codePage"], 437);
    ASSERT_EQ(doc["strings"].size(), 809u);
    for (const auto& s : doc["strings"]) {
        const auto id = s["id"].get<std::uint16_t>();
        EXPECT_EQ(s["text"].get<std::string>(), libraryString(id)) << id;
        EXPECT_EQ(s["length"].get<std::size_t>(), libraryString(id).size()) << id;
    }
    ASSERT_EQ(doc["bundles"].size(), 96u);
    for (const auto& b : doc["bundles"]) {
        auto stored = findLibraryResource(ResourceKind::StringBundle, b["bundle"].get<std::uint16_t>());
        ASSERT_TRUE(stored) << b.dump();
        EXPECT_EQ(b["size"].get<std::size_t>(), stored->size()) << b.dump();
    }
}

}  // namespace
}  // namespace qrx
