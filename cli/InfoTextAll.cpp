// What `info --all` adds to the text: every header field with its decoded
// name, all sixteen data directories, and the other directories' contents.

#include <algorithm>
#include <string>
#include <string_view>

#include "HeaderNames.h"
#include "InfoFormat.h"
#include "TextUtils.h"

namespace {

constexpr std::size_t kLabelWidth = 32;

std::string Printable(std::string_view text) { return PrintableName(text); }

std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

void Line(std::string& text, const std::string& line) {
    text += line;
    text += '\n';
}

void Labelled(std::string& text, std::string_view label, const std::string& value) {
    Line(text, Pad(std::string(label), kLabelWidth) + ": " + value);
}

std::string Hex64(std::uint64_t value, bool wide) {
    return wide ? HexText(static_cast<std::uint32_t>(value >> 32), 8) + HexText(static_cast<std::uint32_t>(value), 8)
                : HexText(static_cast<std::uint32_t>(value), 8);
}

void Note(std::string& text, const std::string& reason) {
    if (!reason.empty()) Line(text, "Note: " + reason);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " | ") + name;
    return joined;
}

// The decoded form of a field's value, where the field has one.
std::string Decoded(std::string_view key, std::uint64_t value) {
    std::string name;
    if (key == "machine") name = MachineName(static_cast<std::uint16_t>(value));
    if (key == "subsystem") name = SubsystemName(static_cast<std::uint16_t>(value));
    if (key == "characteristics") name = Joined(CharacteristicsNames(static_cast<std::uint16_t>(value)));
    if (key == "dllCharacteristics") name = Joined(DllCharacteristicsNames(static_cast<std::uint16_t>(value)));
    if (key == "timeDateStamp") name = UtcDateText(static_cast<std::uint32_t>(value));
    return name.empty() ? name : "  (" + name + ")";
}

void AddHeader(std::string& text, const TFileStruct& summary) {
    Line(text, "[Header]");
    for (const HeaderField& field : kHeaderFields) {
        const FieldLayout& layout = LayoutOf(field, summary);
        if (!layout.Exists()) continue;
        const std::uint64_t value = summary.FieldValues[IndexOfField(field)];
        if (summary.FieldMissing[IndexOfField(field)]) {
            Labelled(text, field.Label, std::string(kMissingFieldText));
            continue;
        }
        const std::string hex =
            layout.Width == 8 ? Hex64(value, true) : HexText(static_cast<std::uint32_t>(value), DigitsOf(layout));
        Labelled(text, field.Label, hex + Decoded(field.JsonKey, value));
    }
}

void AddAllDirectories(std::string& text, const TFileStruct& summary) {
    Line(text, "[All Data Directories]");
    Line(text, Pad("", 14) + Pad("RVA", 10) + Pad("Size", 10) + "Section");
    for (std::size_t i = 0; i < summary.DataDirectories.size(); ++i) {
        const TDataDirectory& entry = summary.DataDirectories[i];
        const std::string section = Printable(SectionOfDirectory(summary, i));
        Line(text, Pad(std::string(kDataDirectoryLabels[i]), 14) + Pad(HexText(entry.Rva, 8), 10) +
                       (section.empty() ? HexText(entry.Size, 8) : Pad(HexText(entry.Size, 8), 10) + section));
    }
}

void AddExports(std::string& text, const TExportList& exports) {
    Line(text, "[Exports]");
    Note(text, exports.Reason);
    if (!exports.Present) return Line(text, "none");
    Labelled(text, "DLL Name", Printable(exports.DllName));
    Labelled(text, "Ordinal Base", std::to_string(exports.OrdinalBase));
    Labelled(text, "Function Count", std::to_string(exports.Functions.size()));
    for (const TExportEntry& entry : exports.Functions) {
        std::string line = "    " + Pad(std::to_string(entry.Ordinal), 7) + HexText(entry.Rva, 8) + "  " +
                           (entry.Name.empty() ? "(no name)" : Printable(entry.Name));
        if (!entry.Forwarder.empty()) line += " -> " + Printable(entry.Forwarder);
        Line(text, line);
    }
}

void AddDelayImports(std::string& text, const TImportList& imports) {
    Line(text, "[Delay Imports]");
    Note(text, ImportLimitText(imports));
    if (imports.Dlls.empty()) Line(text, "none");
    for (const DLLStruct& dll : imports.Dlls) {
        Line(text, Printable(dll.Name) + "  " + CountText(dll.FunctionCount));
        for (const TFunctionEntry& function : dll.Functions) {
            Line(text, "    " + (function.Name.empty() ? "Ordinal : " + HexText(function.OrdinalNumber(), 8) + "h"
                                                       : Printable(function.Name)));
        }
    }
}

void AddBoundImports(std::string& text, const TBoundImportList& bound) {
    Line(text, "[Bound Imports]");
    Note(text, bound.Reason);
    if (bound.Modules.empty()) Line(text, "none");
    for (const TBoundImport& module : bound.Modules) {
        Line(text, Printable(module.Module) + "  " + HexText(module.TimeDateStamp, 8));
        for (const TBoundForwarder& forwarder : module.Forwarders) {
            Line(text, "    -> " + Printable(forwarder.Module) + "  " + HexText(forwarder.TimeDateStamp, 8));
        }
    }
}

void AddResources(std::string& text, const TResourceList& resources) {
    Line(text, "[Resources]");
    Note(text, resources.Reason);
    if (resources.Leaves.empty()) Line(text, "none");
    if (!resources.Leaves.empty()) {
        Line(text, Pad("Type", 18) + Pad("Name", 18) + Pad("Language", 10) + Pad("RVA", 10) + "Size");
    }
    for (const TResourceLeaf& leaf : resources.Leaves) {
        Line(text, Pad(Printable(ResourceTypeText(leaf.Type)), 18) + Pad(Printable(ResourceKeyText(leaf.Name)), 18) +
                       Pad(Printable(ResourceKeyText(leaf.Language)), 10) + Pad(HexText(leaf.Rva, 8), 10) +
                       HexText(leaf.Size, 8));
    }
    if (resources.VersionStrings) {
        Line(text, "[Version Info]");
        for (const auto& [key, value] : *resources.VersionStrings) Labelled(text, Printable(key), Printable(value));
    }
}

void AddDebug(std::string& text, const TDebugList& debug) {
    Line(text, "[Debug]");
    Note(text, debug.Reason);
    if (debug.Entries.empty()) Line(text, "none");
    for (const TDebugEntry& entry : debug.Entries) {
        Line(text, Pad(DebugTypeText(entry.Type), 12) + "RVA " + HexText(entry.AddressOfRawData, 8) + "  Offset " +
                       HexText(entry.PointerToRawData, 8) + "  Size " + HexText(entry.SizeOfData, 8));
        if (entry.HasCodeView) {
            Line(text,
                 "    PDB " + Printable(entry.PdbPath) + "  GUID " + entry.Guid + "  Age " + std::to_string(entry.Age));
        }
    }
}

void AddClr(std::string& text, const TClrInfo& clr) {
    Line(text, "[CLR]");
    Note(text, clr.Reason);
    if (!clr.Header) return Line(text, "none");
    const TClrHeader& h = *clr.Header;
    Labelled(text, "Runtime Version",
             std::to_string(h.MajorRuntimeVersion) + "." + std::to_string(h.MinorRuntimeVersion));
    Labelled(text, "Metadata Version", Printable(h.MetadataVersion));
    Labelled(text, "Flags", HexText(h.Flags, 8));
    Labelled(text, "Metadata RVA", HexText(h.MetadataRva, 8));
    Labelled(text, "Metadata Size", HexText(h.MetadataSize, 8));
    Labelled(text, "Entry Point Token", HexText(h.EntryPointToken, 8));
}

void AddTls(std::string& text, const TTlsInfo& tls, bool wide) {
    Line(text, "[TLS]");
    Note(text, tls.Reason);
    if (!tls.Directory) return Line(text, "none");
    Labelled(text, "Callback Count", std::to_string(tls.Directory->Callbacks.size()));
    for (const std::uint64_t callback : tls.Directory->Callbacks) Line(text, "    " + Hex64(callback, wide));
}

void AddRelocations(std::string& text, const TRelocationList& relocations) {
    Line(text, "[Relocations]");
    Note(text, relocations.Reason);
    Labelled(text, "Blocks", std::to_string(relocations.Blocks.size()));
    Labelled(text, "Entries", std::to_string(relocations.EntryCount));
    for (const TRelocationBlock& block : relocations.Blocks) {
        Line(text, "    Page " + HexText(block.PageRva, 8) + "  " + std::to_string(block.Entries.size()) + " entries");
    }
}

void AddLoadConfig(std::string& text, const TLoadConfigInfo& loadConfig, bool wide) {
    Line(text, "[Load Config]");
    Note(text, loadConfig.Reason);
    if (!loadConfig.Config) return Line(text, "none");
    Labelled(text, "size", HexText(loadConfig.Config->Size, 8));
    for (const auto& [name, value] : loadConfig.Config->Fields) Labelled(text, name, Hex64(value, wide));
}

void AddOverlayAndChecksum(std::string& text, const TFileContents& contents, const TFileStruct& summary) {
    Line(text, "[Overlay]");
    if (contents.Overlay) {
        // Past 4 GiB the offset and size take more than eight digits.
        Labelled(text, "Offset", HexText64(static_cast<std::uint64_t>(contents.Overlay->Offset), 8));
        Labelled(text, "Size", HexText64(static_cast<std::uint64_t>(contents.Overlay->Size), 8));
    } else {
        Line(text, "none");
    }
    Line(text, "[Checksum]");
    Labelled(text, "Stored", HexText(Unsigned(summary.CheckSum), 8));
    Labelled(text, "Computed", contents.ComputedChecksum ? HexText(*contents.ComputedChecksum, 8) : "unknown");
}

// Where the reading followed a loader rule that a plain reading would not.
void AddWarnings(std::string& text, const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    text += '\n';
    Line(text, "[Warnings]");
    for (const std::string& warning : warnings) Line(text, Printable(warning));
}

}  // namespace

std::string FormatContentsText(const LoadedTarget& target) {
    const TFileStruct& summary = target.Summary;
    const TFileContents& contents = target.Contents;
    const bool wide = summary.IsPe32Plus();
    std::string text;
    AddHeader(text, summary);
    text += '\n';
    AddAllDirectories(text, summary);
    text += '\n';
    AddExports(text, contents.Exports);
    text += '\n';
    AddDelayImports(text, contents.DelayImports);
    text += '\n';
    AddBoundImports(text, contents.BoundImports);
    text += '\n';
    AddResources(text, contents.Resources);
    text += '\n';
    AddDebug(text, contents.Debug);
    text += '\n';
    AddClr(text, contents.Clr);
    text += '\n';
    AddTls(text, contents.Tls, wide);
    text += '\n';
    AddRelocations(text, contents.Relocations);
    text += '\n';
    AddLoadConfig(text, contents.LoadConfig, wide);
    text += '\n';
    AddOverlayAndChecksum(text, contents, summary);
    AddWarnings(text, WarningLines(target));
    return text;
}
