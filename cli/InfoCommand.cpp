// brantle-cli info FILE [--json]: the header values, data directories,
// sections and imports of a target.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "CommandContext.h"
#include "InfoFormat.h"
#include "OutputWriter.h"
#include "TargetLoader.h"

namespace {

struct InfoOptions {
    std::string Path;
    bool Json = false;
};

void RunInfo(const InfoOptions& options, CommandContext& context) {
    context.JsonErrors = options.Json;
    context.File = options.Path;
    LoadedTarget target;
    if (const LoadOutcome outcome = LoadTarget(options.Path, target); !outcome.Ok) {
        ReportError(context, outcome.Error, kExitFailure);
        return;
    }
    WriteOutput(context, options.Json ? FormatInfoJson(target) : FormatInfoText(target));
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "Show the header values, data directories, sections and imports");
    command->add_option("FILE", options->Path, "The PE32 or PE32+ file (exe or dll)")->required();
    command->add_flag("--json", options->Json, "Print the same values as JSON");
    command->callback([options, &context] { RunInfo(*options, context); });
}
