#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

#include "BrantleVersion.h"
#include "ManualPage.h"
#include "OutputWriter.h"

void SetUpProgram(CLI::App& app) {
    app.name("brantle-cli");
    app.description("Shows, edits, rebuilds and converts addresses of PE32 and PE32+ files (exe and dll).");
    app.set_version_flag("--version", "brantle-cli " BRANTLE_VERSION_SHORT "\n" BRANTLE_LICENCE_LINE);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 done; 1 the file cannot be read or is not a PE image, or the address lies in no section; 2 a "
        "usage error, nothing written; 3 refused, nothing written (no room, past the end, changed on disk, locked, "
        "not a regular file, not writable, an interrupted write not put back, a journal that is not private or too "
        "small); 4 a write failed and the file was put back, or the file holds the new bytes but the journal could "
        "not record the write; 5 checksum: the stored checksum differs.");
}

namespace {

// CLI11 answers an unknown command word with "A subcommand is required"; the
// user deserves to hear which word was not understood. The program's own
// options take no values, so the first word without a dash names the command.
bool ReportUnknownCommand(CLI::App& app, CommandContext& context, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word.front() == '-') {
            continue;
        }
        std::string known;
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == word) {
                return false;
            }
            known += (known.empty() ? "" : ", ") + command->get_name();
        }
        context.Err << "Unknown command '" << word << "': expected one of " << known << ".\n"
                    << "Run with --help for more information.\n";
        return true;
    }
    return false;
}

}  // namespace

int RunCommandLine(CLI::App& app, CommandContext& context, int argc, const char* const* argv) {
    // The build writes the manual page this way; it is no command for users.
    if (argc == 2 && std::string_view(argv[1]) == "--man") {
        context.Out << ManualPage(app);
        return context.Out ? kExitSuccess : kExitFailure;
    }
    if (ReportUnknownCommand(app, context, argc, argv)) {
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 prints help and version on Out and mistakes on Err; its own
        // exit codes for mistakes are folded into the one usage status.
        const int code = app.exit(error, context.Out, context.Err);
        return code == static_cast<int>(CLI::ExitCodes::Success) ? kExitSuccess : kExitUsage;
    } catch (const std::bad_alloc&) {
        ReportError(context, "Not enough memory to read the file.", kExitFailure);
    } catch (const std::exception& error) {
        ReportError(context, std::string("brantle-cli: ") + error.what(), kExitFailure);
    }
    return context.ExitCode;
}
