#include "tools/qrxnl/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"

namespace qrx::tool {

namespace {

// A word the parser left over that is spelled as an option: "-x", "--xy",
// but not "-" (standard input) nor a negative number.
bool looksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-' || word == "--") return false;
    return !(word[1] >= '0' && word[1] <= '9');
}

// The command the parser got furthest into: "qrxnl", "qrxnl po", "qrxnl po check".
CLI::App& deepestCommand(CLI::App& app) {
    CLI::App* at = &app;
    for (;;) {
        const auto parsed = at->get_subcommands();
        if (parsed.empty()) return *at;
        at = parsed.front();
    }
}

std::string commandPath(const CLI::App& command) {
    std::string path = command.get_name();
    for (const CLI::App* up = command.get_parent(); up != nullptr; up = up->get_parent())
        path = up->get_name() + " " + path;
    return path;
}

std::string commandNames(const CLI::App& command) {
    std::string names;
    for (const CLI::App* sub : command.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// What an option's or argument's type name asks for, in words.
std::string wanted(const std::string& typeName) {
    if (typeName == "UINT") return "a whole number of 0 or more";
    if (typeName == "INT") return "a whole number";
    if (typeName == "FLOAT") return "a number";
    return typeName;
}

// The parser's own words, made a sentence of ours: a value it could not
// convert named with what was wanted, else its text in lower case at the
// start; the closing hint is the caller's.
std::string parserText(const CLI::App& command, const CLI::ParseError& e) {
    std::string text = e.what();
    const std::string convert = "Could not convert: ";
    if (const auto equals = text.find(" = "); text.rfind(convert, 0) == 0 && equals != std::string::npos) {
        const std::string name = text.substr(convert.size(), equals - convert.size());
        const std::string value = text.substr(equals + 3);
        const CLI::Option* option = command.get_option_no_throw(name);
        return name + ": \"" + value + "\" is not " + (option ? wanted(option->get_type_name()) : "a value it takes");
    }
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

int refuse(const std::string& who, const std::string& what, const std::string& hint) {
    std::fprintf(stderr, "%s: %s; %s\n", who.c_str(), what.c_str(), hint.c_str());
    return exit_status::kUsage;
}

int refuseParse(CLI::App& app, const CLI::ParseError& e) {
    CLI::App& command = deepestCommand(app);
    const std::string who = commandPath(command);
    const std::string help = who + " --help lists " + (command.get_parent() ? "its options" : "the options and commands");
    // An option nobody knows is named as such, whichever error the parser
    // met first (before a command, "a subcommand is required").
    for (const std::string& word : app.remaining(true))
        if (looksLikeOption(word)) return refuse(who, "unknown option \"" + word + "\"", help);
    // A word where a command should be is an unknown command, not "an
    // extra argument" nor "a subcommand is required".
    if (!command.get_subcommands({}).empty()) {
        const auto remaining = command.remaining();
        const std::string listing = command.get_parent() ? who + "'s commands are " + commandNames(command)
                                                          : who + " --help lists the commands";
        if (!remaining.empty()) return refuse(who, "unknown command \"" + remaining.front() + "\"", listing);
        if (command.get_subcommands().empty()) return refuse(who, "a command is needed", listing);
    }
    return refuse(who, parserText(command, e), help);
}

}  // namespace

void describeTool(CLI::App& app) {
    app.set_version_flag("--version", kVersionText);
    app.footer(exit_status::kSummary);
}

int runCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version are written like any output: a failed write fails.
        if (e.get_exit_code() == 0) return finishStandardOutput(app.exit(e));
        return refuseParse(app, e);
    } catch (const Failure& failure) {
        // A command whose body does not run under runCommand still fails
        // as one does, e.g. when the PO library it loads is missing.
        if (!failure.message.empty()) std::fprintf(stderr, "qrxnl: %s\n", failure.message.c_str());
        return failure.status;
    }
    return exit_status::kSuccess;
}

}  // namespace qrx::tool
