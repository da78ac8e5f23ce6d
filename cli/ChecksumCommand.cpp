// brantle-cli checksum FILE [--fix]: the stored and the computed PE checksum,
// and with --fix the computed one written in place.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "CommandContext.h"
#include "OutputWriter.h"
#include "TargetEditor.h"
#include "io/BinaryFile.h"
#include "io/TextUtils.h"
#include "read/Overlay.h"

namespace {

struct ChecksumOptions {
    std::string Path;
    bool Fix = false;
    WriteFlags Flags;
};

void RunChecksum(const ChecksumOptions& options, CommandContext& context) {
    TargetEdit edit;
    edit.Command = "checksum";
    edit.Flags = options.Flags;
    edit.Flags.Quiet = true;  // it says the checksum in its own words
    edit.OnlyReads = !options.Fix;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    const std::optional<std::uint32_t> computed = ComputeChecksum(edit.File, edit.Loaded);
    if (!computed) {
        static_assert(kMaxChecksumFileSize == std::int64_t{16} << 30, "the message names the limit");
        ReportError(context,
                    edit.File.Size() > kMaxChecksumFileSize
                        ? options.Path + " is larger than 16 GiB: brantle-cli does not compute its checksum."
                        : "Cannot read " + options.Path + " to compute its checksum.",
                    kExitFailure);
        return;
    }
    const auto stored = static_cast<std::uint32_t>(edit.Loaded.CheckSum);
    context.Out << "Stored   : " << HexText(stored, 8) << '\n' << "Computed : " << HexText(*computed, 8) << '\n';
    if (options.Fix) {
        if (stored != *computed) {
            edit.Header[kCheckSumField] = *computed;
            if (!SaveTargetEdit(edit, context)) return;
        }
        if (!options.Flags.DryRun) context.Out << "The checksum is " << HexText(*computed, 8) << ".\n";
        return;
    }
    if (stored != *computed) context.ExitCode = kExitChecksumDiffers;
}

}  // namespace

void AddChecksumCommand(CLI::App& app, CommandContext& context) {
    // CLI11 fills these fields during parsing, after this function has returned. The callback's
    // copy of the pointer keeps them alive until then.
    auto options = std::make_shared<ChecksumOptions>();
    CLI::App* command =
        app.add_subcommand("checksum", "Print the stored and the computed checksum (exit 5 when they differ)");
    command->add_option("FILE", options->Path, "The PE file (exe or dll)")->required();
    command->add_flag("--fix", options->Fix, "Write the computed checksum into the file");
    AddWriteFlags(*command, options->Flags);
    command->callback([options, &context] { RunChecksum(*options, context); });
}
