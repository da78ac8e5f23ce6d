// brantle-cli rebuild FILE [--fix-vsizes]: the window's "PE Rebuilder" over
// the file's own section table, with the question about virtual sizes
// answered by the option.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "CommandContext.h"
#include "OutputWriter.h"
#include "Rebuild.h"
#include "TargetEditor.h"

namespace {

struct RebuildOptions {
    std::string Path;
    bool FixVirtualSizes = false;
};

void RunRebuild(const RebuildOptions& options, CommandContext& context) {
    TargetEdit edit;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    if (edit.Rows.empty()) {
        ReportError(context, kRebuildNoSectionsText, kExitFailure);
        return;
    }
    const bool fix = options.FixVirtualSizes;
    const RebuildOutcome outcome = RebuildTarget(edit.Path, edit.Loaded, edit.Rows, [fix] { return fix; });
    if (!outcome.Ok) {
        ReportError(context, outcome.Error, kExitFailure);
        return;
    }
    std::string report = RebuildReportText(outcome.OldSize, outcome.NewSize, '.');
    for (char& c : report) {
        if (c == '\r') c = '\n';
    }
    WriteOutput(context, report + '\n');
}

}  // namespace

void AddRebuildCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<RebuildOptions>();
    CLI::App* command =
        app.add_subcommand("rebuild", "Rewrite the file compactly: section data packed at 0x200-byte steps");
    command->add_option("FILE", options->Path, "The PE32 file (exe or dll); it is replaced by the rebuilt file")
        ->required();
    command->add_flag("--fix-vsizes", options->FixVirtualSizes,
                      "Correct every virtual size but the last so that each section reaches up to the next one "
                      "(when it overlaps it or ends a section alignment or more before it)");
    command->callback([options, &context] { RunRebuild(*options, context); });
}
