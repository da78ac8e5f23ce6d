// brantle-cli info FILE [--json] [--all] [--fast]: the header values, data
// directories, sections and imports of a target, and with --all the rest.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "CommandContext.h"
#include "InfoFormat.h"
#include "OutputWriter.h"
#include "TargetLoader.h"
#include "TerminalProgress.h"

namespace {

struct InfoOptions {
    std::string Path;
    bool Json = false;
    bool All = false;
    // Leave out what reads the whole file, as scan --fast does.
    bool Fast = false;
};

void RunInfo(const InfoOptions& options, CommandContext& context) {
    context.JsonErrors = options.Json;
    context.File = options.Path;
    const auto loaded = std::make_shared<LoadedTarget>();
    LoadedTarget& target = *loaded;
    // A large file's whole-file pass takes seconds: a terminal is told how
    // far it got; a pipe or a file (a script, a test) sees nothing of it.
    std::optional<WholeFileProgressScope> progress;
    if (::isatty(STDERR_FILENO) == 1) progress.emplace(TerminalProgress(context.Err, options.Path));
    LoadDepth depth = LoadDepth::SummaryAndImports;
    if (options.Json || options.All) depth = options.Fast ? LoadDepth::AllButWholeFile : LoadDepth::WholeFile;
    if (const Status outcome = LoadTarget(options.Path, target, depth); !outcome) {
        ReportError(context, outcome.error());
        return;
    }
    if (options.Json) {
        WriteOutput(context, FormatInfoJson(target));
    } else {
        WriteOutput(context,
                    options.All ? FormatInfoText(target) + '\n' + FormatContentsText(target) : FormatInfoText(target));
    }
    context.KeptUntilExit = loaded;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "Show the header values, data directories, sections and imports");
    command->add_option("FILE", options->Path, "The PE32 or PE32+ file (exe or dll)")->required();
    command->add_flag("--json", options->Json,
                      "Print the values as JSON, the other directories, overlay and checksum included");
    command->add_flag("--all", options->All,
                      "Add every header field decoded, all data directories, the DOS stub, the Rich header, exports, "
                      "delay imports, resources, debug, CLR, TLS, relocations, exception entries, load config, overlay "
                      "and checksum");
    command->add_flag("--fast", options->Fast,
                      "With --json or --all, do not read the whole file: no checksum, no digests of the file or its "
                      "sections and no authentihash (null), as scan --fast");
    command->callback([options, &context] { RunInfo(*options, context); });
}
