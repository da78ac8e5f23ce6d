// brantle-cli: the command-line front end over the PE file access unit.

#include <CLI/CLI.hpp>
#include <iostream>

#include "CommandContext.h"
#include "CommandLine.h"

int main(int argc, char** argv) {
    CommandContext context{std::cout, std::cerr};
    CLI::App app;
    SetUpProgram(app);
    // One line per subcommand.
    AddInfoCommand(app, context);
    AddReportCommand(app, context);
    AddConvertCommand(app, context);
    AddSetCommand(app, context);
    AddSectionCommand(app, context);
    AddRebuildCommand(app, context);
    AddScanCommand(app, context);
    AddChecksumCommand(app, context);
    return RunCommandLine(app, context, argc, argv);
}
