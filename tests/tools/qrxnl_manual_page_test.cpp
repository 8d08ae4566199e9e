// The manual page against the tool itself: every command the tool lists
// (po's included) has its section, and every option and argument of its
// --help is in that section's lists, so that the page cannot fall behind.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

struct HelpEntries {
    std::vector<std::string> commands, options, arguments;
};

// The first column of each entry under Subcommands:, Options: and
// Positionals:; an option's every name ("-f,--file" is two).
HelpEntries entriesOf(const std::string& help) {
    HelpEntries found;
    std::istringstream lines(help);
    std::string line, section;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, std::regex("[A-Z][a-z]+:"))) {
            section = line;
            continue;
        }
        if (line.empty()) section.clear();
        std::smatch m;
        if (!std::regex_match(line, m, std::regex("  ([^ ]+).*"))) continue;
        const std::string term = m[1];
        if (section == "Subcommands:") found.commands.push_back(term);
        if (section == "Positionals:") found.arguments.push_back(term);
        if (section == "Options:") {
            std::istringstream names(term);
            for (std::string name; std::getline(names, name, ',');) found.options.push_back(name);
        }
    }
    return found;
}

// As the page writes a text: each hyphen a minus.
std::string asRoff(const std::string& text) { return std::regex_replace(text, std::regex("-"), "\\-"); }

TEST(QrxnlManualPageTest, EveryCommandsOptionsAndArgumentsAreInItsSection) {
    test::TempDir dir;
    const std::string page = test::slurp(test::qrxnlBinary().parent_path() / "qrxnl.1");
    ASSERT_FALSE(page.empty());
    // The page's command sections, by name.
    std::map<std::string, std::string> sections;
    {
        const std::regex heading("\n\\.SS ([^\n]+)\n");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), heading); it != std::sregex_iterator(); ++it) {
            const auto start = static_cast<std::size_t>(it->position() + it->length());
            const auto end = page.find("\n.S", start);
            sections[(*it)[1]] = page.substr(start, end - start);
        }
    }
    std::vector<std::vector<std::string>> pending = {{}};
    std::size_t commands = 0;
    while (!pending.empty()) {
        const std::vector<std::string> words = pending.back();
        pending.pop_back();
        std::string name;
        for (const std::string& w : words) name += (name.empty() ? "" : " ") + w;
        test::ToolRun r = test::runQrxnl(dir.path(), name + " --help");
        ASSERT_EQ(r.status, 0) << name;
        const HelpEntries help = entriesOf(r.out);
        if (!help.commands.empty()) {  // the tool, or a group: its commands have the sections
            for (const std::string& command : help.commands) {
                auto next = words;
                next.push_back(command);
                pending.push_back(next);
            }
            continue;
        }
        ++commands;
        ASSERT_TRUE(sections.contains(name)) << "no section for " << name;
        const std::string& section = sections[name];
        for (const std::string& option : help.options) {
            if (option == "-h" || option == "--help") continue;
            EXPECT_NE(section.find("\\fB" + asRoff(option) + "\\fR"), std::string::npos)
                << name << ": " << option << " is not in its list";
        }
        for (const std::string& argument : help.arguments)
            EXPECT_NE(section.find(".TP\n\\fI" + asRoff(argument) + "\\fR"), std::string::npos)
                << name << ": " << argument << " is not in its list";
        EXPECT_NE(section.find("Exit status:"), std::string::npos) << name;
    }
    // No section is left of a command the tool no longer has.
    EXPECT_EQ(sections.size(), commands);
    for (const char* po : {"po messages", "po catalogue", "po check", "po pseudo"})
        EXPECT_TRUE(sections.contains(po)) << po;
}

}  // namespace
}  // namespace qrx
