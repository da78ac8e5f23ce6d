// brantle-cli rebuild FILE [--fix-vsizes] [--keep-overlay]: the window's "PE
// Rebuilder" over the file's own section table, with its questions about
// virtual sizes and the data after the last section answered by the options.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "CommandContext.h"
#include "OutputWriter.h"
#include "TargetEditor.h"
#include "write/Rebuild.h"

namespace {

struct RebuildOptions {
    std::string Path;
    bool FixVirtualSizes = false;
    bool KeepOverlay = false;
    WriteFlags Flags;
};

void RunRebuild(const RebuildOptions& options, CommandContext& context) {
    TargetEdit edit;
    edit.Flags = options.Flags;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    // Checked before the dry-run branch, so a file without sections is refused in a dry run as
    // well.
    if (edit.Rows.empty()) {
        ReportError(context, kRebuildNoSectionsText, kExitRefused);
        return;
    }
    // A dry run writes nothing, so it gives its plan without this check.
    if (!options.Flags.DryRun) {
        if (const Status writable = CheckWritable(edit); !writable) return ReportError(context, writable.error());
    }
    const bool fix = options.FixVirtualSizes;
    const bool keep = options.KeepOverlay;
    // RebuildTarget asks through callbacks; here both answers are fixed beforehand by the options,
    // and the number passed to the second is ignored.
    const RebuildQuestions questions{[fix] { return fix; }, [keep](std::int64_t) { return keep; },
                                     options.Flags.DryRun};
    const Result<RebuildSizes> rebuilt = RebuildTarget(edit.File, edit.Loaded, edit.Rows, questions);
    if (!rebuilt) {
        ReportError(context, rebuilt.error());
        return;
    }
    const RebuildSizes& sizes = rebuilt.value();
    if (options.Flags.DryRun) {
        // Only the new size is filled in, so the plan shows the change of size. The return below
        // also skips the warning about dropped data and the report.
        WritePlan plan;
        plan.NewSize = sizes.NewSize;
        PrintPlan(plan, sizes.OldSize, options.Flags.Json, context);
        if (sizes.SignatureBroken) WarnSignatureBroken(options.Path, true, context);
        return;
    }
    // Goes to standard error whatever Quiet says, since the data is no longer in the file.
    if (sizes.OverlaySize > 0 && !sizes.OverlayKept) {
        context.Err << "warning: dropped " << sizes.OverlaySize
                    << " bytes after the last section (use --keep-overlay to keep them)\n";
    }
    std::string report = RebuildReportText(sizes.OldSize, sizes.NewSize, '.');
    // The report text breaks its lines with '\r', which a terminal would show as lines overwriting
    // each other.
    for (char& c : report) {
        if (c == '\r') c = '\n';
    }
    // Quiet silences this report but not the signature warning after it.
    if (!options.Flags.Quiet) WriteOutput(context, report + '\n');
    if (sizes.SignatureBroken) WarnSignatureBroken(options.Path, false, context);
}

}  // namespace

// CLI11 fills the options and runs the callback during parsing, after this function has returned.
// The callback's shared pointer keeps the options alive until then; context is held by reference
// and must outlive the parse.
void AddRebuildCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<RebuildOptions>();
    CLI::App* command =
        app.add_subcommand("rebuild", "Rewrite the file compactly: section data packed at 0x200-byte steps");
    command
        ->add_option("FILE", options->Path,
                     "The PE32 or PE32+ file (exe or dll); the rebuilt file is written over it in place")
        ->required();
    command->add_flag("--fix-vsizes", options->FixVirtualSizes,
                      "Correct every virtual size but the last so that each section reaches up to the next one "
                      "(when it overlaps it or ends a section alignment or more before it)");
    command->add_flag("--keep-overlay", options->KeepOverlay,
                      "Keep the data after the last section (an installer's payload, a signature, symbols) at the "
                      "end of the rebuilt file, from the next multiple of 0x200; without it the data is dropped");
    AddWriteFlags(*command, options->Flags);
    command->callback([options, &context] { RunRebuild(*options, context); });
}
