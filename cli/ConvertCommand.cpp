// brantle-cli convert FILE --va|--rva|--offset HEX: one address in its three
// forms and the section that holds it, as the converter tool shows them.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "CommandContext.h"
#include "OutputWriter.h"
#include "TargetLoader.h"
#include "io/TextUtils.h"
#include "read/AddressConversion.h"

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

// A VA may have 16 digits, for a PE32+ image; the file decides once loaded.
std::string CheckHexVa(const std::string& text) {
    if (!ParseHexValue64(text, 16)) {
        return "expected 1 to 16 hexadecimal digits without prefix, got '" + text + "'";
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
    if (!ParseHexValue64(*text, 16)) {  // already refused by the option's check; kept for safety
        ReportError(context, CheckHexVa(*text), kExitUsage);
        return;
    }

    TFileStruct summary;
    if (const Status outcome = LoadSummary(options.Path, summary); !outcome) {
        ReportError(context, outcome.error());
        return;
    }
    // Only a PE32+ image has VAs past 32 bits.
    const bool wideVa = kind == AddressKind::Va && summary.IsPe32Plus();
    const auto input = ParseHexValue64(*text, wideVa ? 16 : 8);
    if (!input) {
        ReportError(context, "--va: " + CheckHexAddress(*text), kExitUsage);
        return;
    }
    const auto forms = ConvertAddress(summary, kind, *input);
    if (!forms) {
        ReportError(context, kOutOfRangeText, kExitFailure);
        return;
    }
    // The section the conversion went through, on a line of its own so that
    // the first line stays as scripts read it. A VA is looked up by its RVA.
    std::string lines = "VA=" + HexText64(forms->Va, VaDigitsOf(summary)) + " RVA=" + HexText(forms->Rva, 8) +
                        " Offset=" + HexText(forms->Offset, 8) + '\n';
    const auto section = kind == AddressKind::Offset ? SectionOfAddress(summary, kind, forms->Offset)
                                                     : SectionOfAddress(summary, AddressKind::Rva, forms->Rva);
    if (section && section->InHeaders) {
        lines += "Section=(headers)\n";
    } else if (section) {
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
    command->add_option("FILE", options->Path, "The PE32 or PE32+ file (exe or dll)")->required();
    CLI::Option_group* address =
        command->add_option_group("address",
                                  "The address to convert: exactly one of these, 1 to 8 hex digits "
                                  "(a VA of a PE32+ image up to 16)");
    const CLI::Validator hexAddress(CheckHexAddress, "");
    options->VaOption = address->add_option("--va", options->Va, "A virtual address (RVA + image base)")
                            ->type_name("HEX")
                            ->check(CLI::Validator(CheckHexVa, ""));
    options->RvaOption =
        address->add_option("--rva", options->Rva, "A relative virtual address")->type_name("HEX")->check(hexAddress);
    options->OffsetOption =
        address->add_option("--offset", options->Offset, "A file offset")->type_name("HEX")->check(hexAddress);
    address->require_option(1);
    command->callback([options, &context] { RunConvert(*options, context); });
}
