#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <new>
#include <ostream>

void SetUpProgram(CLI::App& app) {
    app.name("brantle-cli");
    app.description("Shows, reports and converts addresses of 32-bit PE files (exe and dll).");
    app.set_version_flag("--version", "brantle-cli 1.1");
    app.require_subcommand(1);
}

int RunCommandLine(CLI::App& app, CommandContext& context, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 prints help and version on Out and mistakes on Err; its own
        // exit codes for mistakes are folded into the one usage status.
        const int code = app.exit(error, context.Out, context.Err);
        return code == static_cast<int>(CLI::ExitCodes::Success) ? kExitSuccess : kExitUsage;
    } catch (const std::bad_alloc&) {
        context.Err << "Not enough memory to read the file.\n";
        return kExitFailure;
    } catch (const std::exception& error) {
        context.Err << "brantle-cli: " << error.what() << '\n';
        return kExitFailure;
    }
    return context.ExitCode;
}
