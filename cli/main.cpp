// brantle-cli: the command-line front end over the PE file access unit.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "CommandContext.h"
#include "CommandLine.h"

namespace {

struct CommandEntry {
    std::string_view Name;
    void (*Add)(CLI::App&, CommandContext&);
};

// One row per subcommand, in the order help lists them.
constexpr std::array kCommands{
    CommandEntry{"info", AddInfoCommand},       CommandEntry{"report", AddReportCommand},
    CommandEntry{"convert", AddConvertCommand}, CommandEntry{"set", AddSetCommand},
    CommandEntry{"section", AddSectionCommand}, CommandEntry{"rebuild", AddRebuildCommand},
    CommandEntry{"scan", AddScanCommand},       CommandEntry{"checksum", AddChecksumCommand},
    CommandEntry{"undo", AddUndoCommand},       CommandEntry{"history", AddHistoryCommand},
    CommandEntry{"recover", AddRecoverCommand},
};

const CommandEntry* FindCommand(std::string_view word) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.Name == word) return &entry;
    }
    return nullptr;
}

// Setting up every subcommand costs more than reading an ordinary file's
// headers, so a command line whose first word names a command, and no later
// word another, gets only that one. Anything else (help, an unknown word, a
// second command name, which the parser may take as a command) gets them all,
// so that it parses and reads exactly as before.
const CommandEntry* OnlyCommand(int argc, const char* const* argv) {
    if (argc < 2) return nullptr;
    const CommandEntry* command = FindCommand(argv[1]);
    for (int i = 2; command != nullptr && i < argc; ++i) {
        if (FindCommand(argv[i]) != nullptr) return nullptr;
    }
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    CommandContext context{std::cout, std::cerr};
    context.OutDescriptor = STDOUT_FILENO;
    CLI::App app;
    SetUpProgram(app);
    const CommandEntry* only = OnlyCommand(argc, argv);
    for (const CommandEntry& entry : kCommands) {
        if (only == nullptr || only == &entry) entry.Add(app, context);
    }
    // std::exit, not return: the parser, the context and what a command kept
    // are left for the system to take back at once (the standard streams are
    // still flushed).
    std::exit(RunCommandLine(app, context, argc, argv));
}
