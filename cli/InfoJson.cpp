#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "Imports.h"
#include "InfoFormat.h"
#include "JsonWriter.h"

namespace {

using nlohmann::ordered_json;

// Names are byte strings with no code page. JSON needs Unicode, so each byte
// becomes the character of the same number (ISO 8859-1): plain ASCII names
// read as they are, and no byte of a hostile name is lost or refused.
std::string NameText(std::string_view name) {
    std::string utf8;
    utf8.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string_view LimitKey(ImportLimit limit) {
    switch (limit) {
        case ImportLimit::None:
            return "none";
        case ImportLimit::TooManyDlls:
            return "tooManyDlls";
        case ImportLimit::TooManyFunctions:
            return "tooManyFunctions";
        case ImportLimit::NameCut:
            return "nameCut";
        case ImportLimit::EndOfFile:
            return "endOfFile";
        case ImportLimit::WorkLimit:
            return "workLimit";
    }
    return "none";
}

ordered_json NoteOrNull(const std::string& note) { return note.empty() ? ordered_json(nullptr) : ordered_json(note); }

ordered_json SectionsJson(const TFileStruct& summary) {
    ordered_json sections = ordered_json::array();
    for (const TSectionEntry& section : summary.Sections) {
        sections.push_back({
            {"name", NameText(section.Name)},
            {"vOffset", Unsigned(section.VOffset)},
            {"vSize", Unsigned(section.VSize)},
            {"rOffset", Unsigned(section.ROffset)},
            {"rSize", Unsigned(section.RSize)},
            {"flags", Unsigned(section.Flags)},
        });
    }
    return sections;
}

ordered_json ImportsJson(const TImportList& imports) {
    ordered_json dlls = ordered_json::array();
    for (const DLLStruct& dll : imports.Dlls) {
        ordered_json functions = ordered_json::array();
        for (const TFunctionEntry& function : dll.Functions) {
            // Every entry has both keys, one of them null, so that scripts need no key test.
            if (function.Name.empty()) {
                functions.push_back({{"name", nullptr}, {"ordinal", function.OrdinalNumber()}});
            } else {
                functions.push_back({{"name", NameText(function.Name)}, {"ordinal", nullptr}});
            }
        }
        dlls.push_back({
            {"name", NameText(dll.Name)},
            {"functionCount", dll.Functions.size()},
            {"functions", std::move(functions)},
        });
    }
    return dlls;
}

// The eleven entries the summary's named fields do not hold, after the five
// that info always showed.
constexpr std::array<std::pair<std::size_t, std::string_view>, 11> kOtherDirectories{{
    {DataDirectoryIndex::kException, "exception"},
    {DataDirectoryIndex::kCertificate, "security"},
    {DataDirectoryIndex::kBaseReloc, "baseReloc"},
    {DataDirectoryIndex::kDebug, "debug"},
    {DataDirectoryIndex::kArchitecture, "architecture"},
    {DataDirectoryIndex::kGlobalPtr, "globalPtr"},
    {DataDirectoryIndex::kLoadConfig, "loadConfig"},
    {DataDirectoryIndex::kBoundImport, "boundImport"},
    {DataDirectoryIndex::kDelayImport, "delayImport"},
    {DataDirectoryIndex::kClr, "clr"},
    {DataDirectoryIndex::kReserved, "reserved"},
}};

ordered_json ExportsJson(const TExportList& exports) {
    if (!exports.Present) return nullptr;
    ordered_json functions = ordered_json::array();
    for (const TExportEntry& entry : exports.Functions) {
        functions.push_back({
            {"ordinal", entry.Ordinal},
            {"rva", entry.Rva},
            {"name", entry.Name.empty() ? ordered_json(nullptr) : ordered_json(NameText(entry.Name))},
            {"forwarder", entry.Forwarder.empty() ? ordered_json(nullptr) : ordered_json(NameText(entry.Forwarder))},
        });
    }
    return {{"dllName", NameText(exports.DllName)},
            {"ordinalBase", exports.OrdinalBase},
            {"functions", std::move(functions)}};
}

ordered_json KeyJson(const TResourceKey& key) { return key.Name ? ordered_json(*key.Name) : ordered_json(key.Id); }

ordered_json ResourcesJson(const TResourceList& resources) {
    ordered_json leaves = ordered_json::array();
    for (const TResourceLeaf& leaf : resources.Leaves) {
        leaves.push_back({{"type", ResourceTypeText(leaf.Type)},
                          {"name", KeyJson(leaf.Name)},
                          {"language", KeyJson(leaf.Language)},
                          {"rva", leaf.Rva},
                          {"size", leaf.Size}});
    }
    return leaves;
}

ordered_json VersionInfoJson(const TResourceList& resources) {
    if (!resources.VersionStrings) return nullptr;
    ordered_json strings = ordered_json::object();
    for (const auto& [key, value] : *resources.VersionStrings) strings[key] = value;
    return strings;
}

ordered_json DebugJson(const TDebugList& debug) {
    ordered_json entries = ordered_json::array();
    for (const TDebugEntry& entry : debug.Entries) {
        entries.push_back({{"type", entry.Type},
                           {"typeName", DebugTypeText(entry.Type)},
                           {"rva", entry.AddressOfRawData},
                           {"pointerToRawData", entry.PointerToRawData},
                           {"size", entry.SizeOfData},
                           {"pdb", entry.HasCodeView ? ordered_json(NameText(entry.PdbPath)) : ordered_json(nullptr)},
                           {"guid", entry.HasCodeView ? ordered_json(entry.Guid) : ordered_json(nullptr)},
                           {"age", entry.HasCodeView ? ordered_json(entry.Age) : ordered_json(nullptr)}});
    }
    return entries;
}

ordered_json ClrJson(const TClrInfo& clr) {
    if (!clr.Header) return nullptr;
    const TClrHeader& h = *clr.Header;
    return {{"runtimeVersion", std::to_string(h.MajorRuntimeVersion) + "." + std::to_string(h.MinorRuntimeVersion)},
            {"metadataVersion", NameText(h.MetadataVersion)},
            {"flags", h.Flags},
            {"metadataRva", h.MetadataRva},
            {"metadataSize", h.MetadataSize},
            {"entryPointToken", h.EntryPointToken}};
}

ordered_json TlsJson(const TTlsInfo& tls) {
    if (!tls.Directory) return nullptr;
    return {{"callbacks", tls.Directory->Callbacks}};
}

ordered_json LoadConfigJson(const TLoadConfigInfo& loadConfig) {
    if (!loadConfig.Config) return nullptr;
    ordered_json config = {{"size", loadConfig.Config->Size}};
    for (const auto& [name, value] : loadConfig.Config->Fields) config[std::string(name)] = value;
    return config;
}

ordered_json BoundImportsJson(const TBoundImportList& bound) {
    ordered_json list = ordered_json::array();
    for (const TBoundImport& module : bound.Modules) {
        ordered_json forwarders = ordered_json::array();
        for (const TBoundForwarder& forwarder : module.Forwarders) {
            forwarders.push_back({{"module", NameText(forwarder.Module)}, {"timeDateStamp", forwarder.TimeDateStamp}});
        }
        list.push_back({{"module", NameText(module.Module)},
                        {"timeDateStamp", module.TimeDateStamp},
                        {"forwarders", std::move(forwarders)}});
    }
    return list;
}

ordered_json IncompleteJson(const TFileContents& contents) {
    return {{"exports", NoteOrNull(contents.Exports.Reason)},
            {"delayImports", NoteOrNull(ImportLimitText(contents.DelayImports))},
            {"boundImports", NoteOrNull(contents.BoundImports.Reason)},
            {"resources", NoteOrNull(contents.Resources.Reason)},
            {"debug", NoteOrNull(contents.Debug.Reason)},
            {"clr", NoteOrNull(contents.Clr.Reason)},
            {"tls", NoteOrNull(contents.Tls.Reason)},
            {"relocations", NoteOrNull(contents.Relocations.Reason)},
            {"loadConfig", NoteOrNull(contents.LoadConfig.Reason)}};
}

// Section names in the sentences are the file's bytes.
ordered_json WarningsJson(const LoadedTarget& target) {
    ordered_json list = ordered_json::array();
    for (const std::string& line : WarningLines(target)) list.push_back(NameText(line));
    return list;
}

}  // namespace

nlohmann::ordered_json InfoJsonObject(const LoadedTarget& target) {
    const TFileStruct& summary = target.Summary;
    const TImportList& imports = target.Imports;

    // A field past the end of a cut-short header has no value: null, not 0.
    const auto Value = [&summary](const HeaderField& field) {
        const std::size_t index = IndexOfField(field);
        return summary.FieldMissing[index] ? ordered_json(nullptr) : ordered_json(summary.FieldValues[index]);
    };
    ordered_json header = ordered_json::object();
    for (const HeaderField& field : kHeaderFields) {
        if (ShownByInfo(field) && LayoutOf(field, summary).Exists()) header[std::string(field.JsonKey)] = Value(field);
    }
    for (const HeaderField& field : kHeaderFields) {
        if (!ShownByInfo(field)) header[std::string(field.JsonKey)] = Value(field);
    }
    ordered_json directories = ordered_json::object();
    // The five entries info always showed keep their values for PE32 (read
    // even past NumberOfRvaAndSizes); a PE32+ image keeps them 16 bytes on.
    for (const DirectoryEntry& entry : kDirectoryEntries) {
        const TDataDirectory& wide = summary.DataDirectories[entry.Index];
        directories[std::string(entry.Key)] =
            summary.IsPe32Plus()
                ? ordered_json{{"rva", wide.Rva}, {"size", wide.Size}}
                : ordered_json{{"rva", Unsigned(summary.*entry.Rva)}, {"size", Unsigned(summary.*entry.Size)}};
    }
    for (const auto& [index, key] : kOtherDirectories) {
        const TDataDirectory& entry = summary.DataDirectories[index];
        directories[std::string(key)] = {{"rva", entry.Rva}, {"size", entry.Size}};
    }
    const TFileContents& contents = target.Contents;

    ordered_json info = {
        // The name's bytes as the system holds them, not one byte a
        // character: JsonText keeps UTF-8 as it is and escapes other bytes.
        {"fileName", summary.FileName},
        {"fileSize", Unsigned(summary.FileSize)},
        {"fileSizeClamped", summary.FileSizeClamped},
        {"pe32plus", summary.IsPe32Plus()},
        {"pe32plusNote", NoteOrNull(Pe32PlusNote(summary))},
        {"header", std::move(header)},
        {"dataDirectories", std::move(directories)},
        {"sectionsTruncated", summary.SectionsTruncated},
        {"sectionsTruncatedNote", NoteOrNull(SectionsTruncatedNote(summary))},
        {"sections", SectionsJson(summary)},
        {"importsIncomplete", imports.Truncated},
        {"importsIncompleteReason", NoteOrNull(ImportLimitText(imports))},
        {"importsLimit", std::string(LimitKey(imports.Reason))},
        {"imports", ImportsJson(imports)},
        {"exports", ExportsJson(contents.Exports)},
        {"delayImports", ImportsJson(contents.DelayImports)},
        {"boundImports", BoundImportsJson(contents.BoundImports)},
        {"resources", ResourcesJson(contents.Resources)},
        {"versionInfo", VersionInfoJson(contents.Resources)},
        {"debug", DebugJson(contents.Debug)},
        {"clr", ClrJson(contents.Clr)},
        {"tls", TlsJson(contents.Tls)},
        {"relocations", {{"blocks", contents.Relocations.Blocks.size()}, {"entries", contents.Relocations.EntryCount}}},
        {"loadConfig", LoadConfigJson(contents.LoadConfig)},
        {"overlay", contents.Overlay
                        ? ordered_json{{"offset", contents.Overlay->Offset}, {"size", contents.Overlay->Size}}
                        : ordered_json(nullptr)},
        {"computedChecksum",
         contents.ComputedChecksum ? ordered_json(*contents.ComputedChecksum) : ordered_json(nullptr)},
        {"incomplete", IncompleteJson(contents)},
        {"warnings", WarningsJson(target)},
    };
    return info;
}

std::string FormatInfoJson(const LoadedTarget& target) { return JsonText(InfoJsonObject(target), 2) + '\n'; }
