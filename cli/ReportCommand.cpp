// brantle-cli report FILE [-o OUT]: the text report, the same bytes as the
// window's export writes.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "CommandContext.h"
#include "OutputWriter.h"
#include "TargetLoader.h"
#include "describe/Report.h"
#include "io/AtomicWrite.h"
#include "write/ReportDestination.h"

namespace {

struct ReportOptions {
    std::string Path;
    std::string OutputPath;  // empty: standard output
};

void RunReport(const ReportOptions& options, CommandContext& context) {
    LoadedTarget target;
    if (const Status outcome = LoadTarget(options.Path, target, LoadDepth::SummaryAndImports); !outcome) {
        ReportError(context, outcome.error());
        return;
    }
    const std::string report = JoinReportText(BuildReportLines(target.Summary, target.Imports));
    if (options.OutputPath.empty()) {
        WriteOutput(context, report);
        return;
    }
    // The name is taken as given: appending ".txt" is the save dialog's habit, not the command line's.
    const Result<std::string> destination = ReportDestination(options.OutputPath, target.Summary.Identity);
    if (!destination) return ReportError(context, destination.error());
    // The file reported on is never written: a report that cannot be is a
    // plain failure.
    if (const Status written = ReplaceFileAtomically(destination.value(), report); !written) {
        ReportError(context, written.error().Message, kExitFailure);
    }
}

}  // namespace

void AddReportCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<ReportOptions>();
    CLI::App* command = app.add_subcommand("report", "Write the text report (CR LF lines)");
    command->add_option("FILE", options->Path, "The PE32 or PE32+ file (exe or dll)")->required();
    command
        ->add_option("-o,--output", options->OutputPath,
                     "Write the report to this file, replacing it whole, instead of standard output")
        ->type_name("OUT")
        ->check([](const std::string& path) { return path.empty() ? "the output path is empty" : ""; });
    command->callback([options, &context] { RunReport(*options, context); });
}
