// The manual page, the command reference (docs/cli.md) and the bash
// completion against what brantle-cli itself accepts, as its --help tells: a
// command or option added to the program and not to them (or removed from the
// program and left in them) fails here.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "PeBuilder.h"

namespace {

using Words = std::vector<std::string>;
using NameSet = std::set<std::string>;

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What one command's --help lists.
struct CommandHelp {
    Words Path;  // the command words after brantle-cli, empty for the program itself
    NameSet Options;
    NameSet Subcommands;
};

// Reads the "Options:" and "Subcommands:" lists of a help text: each entry
// starts a line with its names ("-o,--output OUT", "info").
CommandHelp ParseHelp(const Words& path, const std::string& help) {
    CommandHelp parsed{path, {}, {}};
    std::istringstream lines(help);
    std::string line;
    std::string heading;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        const std::string text = line.substr(start);
        if (start == 0 || text.back() == ':') {
            heading = text;
            continue;
        }
        const std::string first = text.substr(0, text.find(' '));
        if (heading == "Options:" && first.front() == '-') {
            std::istringstream names(first);
            for (std::string name; std::getline(names, name, ',');) parsed.Options.insert(name);
        } else if (heading == "Subcommands:") {
            parsed.Subcommands.insert(first);
        }
    }
    return parsed;
}

// The help of the program and of every command and action under it. An
// action's help is asked for with a placeholder for its command's FILE.
std::vector<CommandHelp> AllHelp() {
    std::vector<CommandHelp> all;
    const auto ask = [&all](const Words& path, const Words& args) {
        Words helpArgs = args;
        helpArgs.push_back("--help");
        const CliRun run = RunCli(helpArgs);
        EXPECT_EQ(run.ExitCode, 0) << testing::PrintToString(helpArgs);
        all.push_back(ParseHelp(path, run.Out));
        return all.back();
    };
    const CommandHelp program = ask({}, {});
    for (const std::string& command : program.Subcommands) {
        const CommandHelp commandHelp = ask({command}, {command});
        for (const std::string& action : commandHelp.Subcommands) ask({command, action}, {command, "FILE", action});
    }
    return all;
}

std::string Joined(const Words& words) {
    std::string text = "brantle-cli";
    for (const std::string& word : words) text += " " + word;
    return text;
}

// The page as it reads: font changes dropped, escaped hyphens plain.
std::string ManualPageText() {
    std::string page = ReadText(BRANTLE_CLI_MANUAL_PAGE);
    std::string text;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\\f") == 0 && i + 2 < page.size()) {
            i += 2;
        } else if (page.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else {
            text += page[i];
        }
    }
    return text;
}

// name stands in text as a word of its own, not as a piece of a longer one.
bool HasWord(const std::string& text, const std::string& name) {
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        const std::size_t end = at + name.size();
        if (startsWord && (end == text.size() || !isWordChar(text[end]))) return true;
    }
    return false;
}

// A list in `set`'s help: "LEAD A, B, C (any case)".
NameSet HelpList(const std::string& lead) {
    const std::string help = RunCli({"set", "--help"}).Out;
    const std::size_t start = help.find(lead);
    const std::size_t end = help.find(" (any case)", start);
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "set --help no longer lists '" << lead << "':\n" << help;
        return {};
    }
    NameSet names;
    std::istringstream list(help.substr(start + lead.size(), end - start - lead.size()));
    for (std::string name; std::getline(list, name, ',');) names.insert(name.substr(name.find_first_not_of(' ')));
    return names;
}

// The header fields `set` accepts, and the data-directory entries whose
// ".Rva" and ".Size" it accepts.
NameSet SettableNames() { return HelpList("NAME is one of "); }
NameSet DirectoryNames() { return HelpList("DIRECTORY is one of "); }

struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// What a shell command writes on its standard output.
std::string ShellOutput(const std::string& command) {
    const std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string out;
    for (int c = std::fgetc(pipe.get()); c != EOF; c = std::fgetc(pipe.get())) out += static_cast<char>(c);
    return out;
}

// Quoted for the shell, so that an empty word stays a word.
std::string ShellWord(const std::string& word) { return "'" + word + "'"; }

// What the completion offers with the cursor on the last of words (the
// words after "brantle-cli"), as bash would call it.
NameSet Complete(const Words& words) {
    std::string command =
        "bash --norc --noprofile -c 'compopt() { :; }; source \"$0\"; COMP_WORDS=(\"$@\"); "
        "COMP_CWORD=$(($# - 1)); _brantle_cli; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
        ShellWord(BRANTLE_CLI_COMPLETION) + " brantle-cli";
    for (const std::string& word : words) command += " " + ShellWord(word);
    NameSet offered;
    std::istringstream lines(ShellOutput(command));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) offered.insert(line);
    }
    return offered;
}

TEST(CliDocsTest, ManualPageAndCommandReferenceNameEveryCommandAndOption) {
    const std::string page = ManualPageText();
    const std::string reference = ReadText(BRANTLE_CLI_DOC_PATH);
    for (const CommandHelp& help : AllHelp()) {
        NameSet names = help.Options;
        names.insert(help.Subcommands.begin(), help.Subcommands.end());
        for (const std::string& name : names) {
            EXPECT_TRUE(HasWord(page, name)) << Joined(help.Path) << ": the manual page lacks " << name;
            EXPECT_TRUE(HasWord(reference, name)) << Joined(help.Path) << ": docs/cli.md lacks " << name;
        }
    }
    NameSet values = SettableNames();
    const NameSet directories = DirectoryNames();
    EXPECT_FALSE(directories.empty());
    values.insert(directories.begin(), directories.end());
    for (const std::string& name : values) {
        EXPECT_TRUE(HasWord(page, name)) << "the manual page lacks the header value " << name;
        EXPECT_TRUE(HasWord(reference, name)) << "docs/cli.md lacks the header value " << name;
    }
}

// A slip in the roff the page is written in (an unknown request, a line that
// starts with a stray dot) shows as a warning when man formats it.
TEST(CliDocsTest, ManualPageFormatsWithoutWarnings) {
    if (ShellOutput("command -v man").empty()) GTEST_SKIP() << "man is not installed";
    const std::string warnings = ShellOutput(
        "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 "
        "man --warnings -E UTF-8 -l -Tutf8 -Z " +
        ShellWord(BRANTLE_CLI_MANUAL_PAGE) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings, "");
}

TEST(CliDocsTest, CompletionOffersExactlyWhatTheProgramAccepts) {
    struct Case {
        Words Typed;
        NameSet Expected;
    };
    std::vector<Case> cases;
    for (const CommandHelp& help : AllHelp()) {
        if (help.Path.empty()) {
            cases.push_back({{""}, help.Subcommands});
            cases.push_back({{"-"}, help.Options});
        } else if (help.Path.size() == 1) {
            cases.push_back({{help.Path[0], "FILE", "-"}, help.Options});
            if (!help.Subcommands.empty()) cases.push_back({{help.Path[0], "FILE", ""}, help.Subcommands});
        }
    }
    NameSet assignments;
    for (const std::string& name : SettableNames()) assignments.insert(name + "=");
    for (const std::string& name : DirectoryNames()) {
        assignments.insert(name + ".Rva=");
        assignments.insert(name + ".Size=");
    }
    cases.push_back({{"set", "FILE", ""}, assignments});
    cases.push_back({{"set", "FILE", "EntryPoint", "=", "1000", ""}, assignments});
    cases.push_back({{"set", "FILE", "EntryPoint", "=", ""}, {}});  // a hex value: nothing to offer
    cases.push_back({{"set", "FILE", "Debug."}, {"Debug.Rva=", "Debug.Size="}});
    cases.push_back(
        {{"section", "FILE", "add", "-"}, {"-h", "--help", "--append", "--dry-run", "--json", "-q", "--quiet"}});

    for (const Case& c : cases) {
        EXPECT_EQ(Complete(c.Typed), c.Expected) << "completing '" << Joined(c.Typed) << "'";
    }
}

}  // namespace
