// brantle-cli checksum FILE [--fix]: the stored and the computed PE checksum,
// and with --fix the computed one written in place.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "BinaryFile.h"
#include "CommandContext.h"
#include "Overlay.h"
#include "TargetEditor.h"
#include "TextUtils.h"

namespace {

struct ChecksumOptions {
    std::string Path;
    bool Fix = false;
};

void RunChecksum(const ChecksumOptions& options, CommandContext& context) {
    TargetEdit edit;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    std::optional<std::uint32_t> computed;
    {
        BinaryFile source;
        if (source.Open(options.Path, OpenMode::ReadOnly)) computed = ComputeChecksum(source, edit.Loaded);
    }
    if (!computed) {
        ReportError(context, "Cannot read " + options.Path + " to compute its checksum.", kExitFailure);
        return;
    }
    const auto stored = static_cast<std::uint32_t>(edit.Loaded.CheckSum);
    context.Out << "Stored   : " << HexText(stored, 8) << '\n' << "Computed : " << HexText(*computed, 8) << '\n';
    if (options.Fix) {
        if (stored != *computed) {
            // The editing path writes every value back; only this one differs.
            edit.Header[kCheckSumField] = *computed;
            if (!SaveTargetEdit(edit, context)) return;
        }
        context.Out << "The checksum is " << HexText(*computed, 8) << ".\n";
        return;
    }
    if (stored != *computed) context.ExitCode = kExitFailure;
}

}  // namespace

void AddChecksumCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<ChecksumOptions>();
    CLI::App* command =
        app.add_subcommand("checksum", "Print the stored and the computed checksum (exit 1 when they differ)");
    command->add_option("FILE", options->Path, "The PE file (exe or dll)")->required();
    command->add_flag("--fix", options->Fix, "Write the computed checksum into the file");
    command->callback([options, &context] { RunChecksum(*options, context); });
}
