#pragma once
// Parses brantle-cli's command line and runs the chosen subcommand.

#include "CommandContext.h"

namespace CLI {
class App;
}

// The program itself: name, description, --help and --version.
void SetUpProgram(CLI::App& app);

// Parses argv and runs the subcommand. Returns the exit status: the
// command's own, 0 for --help and --version, 2 for any usage error.
int RunCommandLine(CLI::App& app, CommandContext& context, int argc, const char* const* argv);
