// brantle-cli convert FILE --va|--rva|--offset HEX: one address in its three
// forms and the section that holds it, as the converter tool shows them.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "AddressConversion.h"
#include "CommandContext.h"
#include "OutputWriter.h"
#include "TargetLoader.h"
#include "TextUtils.h"

namespace {

constexpr const char* kOutOfRangeText = "Out Of Range !!";

struct ConvertOptions {
    std::string Path;
    std::string Va;
    std::string Rva;
    std::string Offset;
    CLI::Option* VaOption = nullptr;
    CLI::Option* RvaOption = nullptr;
    CLI::Option* OffsetOption = nullptr;
};

// The converter's boxes hold at most 8 hex digits and nothing else: no
// prefix, no sign, no blank.
std::string CheckHexAddress(const std::string& text) {
    if (!ParseHexValue(text)) {
        return "expected 1 to 8 hexadecimal digits without prefix, got '" + text + "'";
    }
    return {};
}

void RunConvert(const ConvertOptions& options, CommandContext& context) {
    AddressKind kind = AddressKind::Va;
    const std::string* text = &options.Va;
    if (options.RvaOption->count() > 0) {
        kind = AddressKind::Rva;
        text = &options.Rva;
    } else if (options.OffsetOption->count() > 0) {
        kind = AddressKind::Offset;
        text = &options.Offset;
    }
    const auto input = ParseHexValue(*text);
    if (!input) {  // already refused by the option's check; kept for safety
        context.Err << CheckHexAddress(*text) << '\n';
        context.ExitCode = kExitUsage;
        return;
    }

    TFileStruct summary;
    if (const LoadOutcome outcome = LoadSummary(options.Path, summary); !outcome.Ok) {
        context.Err << outcome.Error << '\n';
        context.ExitCode = kExitFailure;
        return;
    }
    const auto forms = ConvertAddress(summary, kind, *input);
    if (!forms) {
        context.Err << kOutOfRangeText << '\n';
        context.ExitCode = kExitFailure;
        return;
    }
    // The section the conversion went through, on a line of its own so that
    // the first line stays as scripts read it.
    std::string lines = "VA=" + HexText(forms->Va, 8) + " RVA=" + HexText(forms->Rva, 8) +
                       " Offset=" + HexText(forms->Offset, 8) + '\n';
    if (const auto section = SectionOfAddress(summary, kind, *input)) {
        lines += "Section=" + section->Name;
        if (section->NoFileBytes) lines += " (no bytes in the file: past its raw data)";
        lines += '\n';
    }
    WriteOutput(context, lines);
}

}  // namespace

void AddConvertCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = app.add_subcommand("convert", "Convert an address between VA, RVA and file offset");
    command->add_option("FILE", options->Path, "The PE32 file (exe or dll)")->required();
    CLI::Option_group* address =
        command->add_option_group("address", "The address to convert: exactly one of these, 1 to 8 hex digits");
    const CLI::Validator hexAddress(CheckHexAddress, "");
    options->VaOption = address->add_option("--va", options->Va, "A virtual address (RVA + image base)")
                            ->type_name("HEX")
                            ->check(hexAddress);
    options->RvaOption =
        address->add_option("--rva", options->Rva, "A relative virtual address")->type_name("HEX")->check(hexAddress);
    options->OffsetOption =
        address->add_option("--offset", options->Offset, "A file offset")->type_name("HEX")->check(hexAddress);
    address->require_option(1);
    command->callback([options, &context] { RunConvert(*options, context); });
}
