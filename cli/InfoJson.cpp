#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Imports.h"
#include "InfoFormat.h"
#include "JsonWriter.h"
#include "StructureTree.h"
#include "TextUtils.h"
#include "describe/RenderJson.h"
#include "describe/Structures.h"
#include "triage/TriageNodes.h"

namespace {

using nlohmann::ordered_json;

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

ordered_json IncompleteJson(const TFileContents& contents) {
    return {{"exports", NoteOrNull(contents.Exports.Reason)},
            {"delayImports", NoteOrNull(ImportLimitText(contents.DelayImports))},
            {"boundImports", NoteOrNull(contents.BoundImports.Reason)},
            {"resources", NoteOrNull(contents.Resources.Reason)},
            {"debug", NoteOrNull(contents.Debug.Reason)},
            {"clr", NoteOrNull(contents.Clr.Reason)},
            {"tls", NoteOrNull(contents.Tls.Reason)},
            {"relocations", NoteOrNull(contents.Relocations.Reason)},
            {"exception", NoteOrNull(contents.Exception.Reason.empty() ? ExceptionListedNote(contents.Exception)
                                                                       : contents.Exception.Reason)},
            {"loadConfig", NoteOrNull(contents.LoadConfig.Reason)}};
}

// Section names in the sentences are the file's bytes.
ordered_json WarningsJson(const LoadedTarget& target) {
    ordered_json list = ordered_json::array();
    for (const std::string& line : WarningLines(target)) list.push_back(Latin1ToUtf8(line));
    return list;
}

}  // namespace

nlohmann::ordered_json InfoJsonObject(const LoadedTarget& target, EntryLists lists) {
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
    // They come first, as they always did.
    for (const bool summaryHeld : {true, false}) {
        for (const DataDirectoryRow& row : kDataDirectories) {
            if ((row.SummaryRva != nullptr) != summaryHeld) continue;
            const TDataDirectory& entry = summary.DataDirectories[row.Index];
            directories[std::string(row.JsonKey)] = summaryHeld && !summary.IsPe32Plus()
                                                        ? ordered_json{{"rva", Unsigned(summary.*row.SummaryRva)},
                                                                       {"size", Unsigned(summary.*row.SummarySize)}}
                                                        : ordered_json{{"rva", entry.Rva}, {"size", entry.Size}};
        }
    }
    const TFileContents& contents = target.Contents;
    // Every other structure as the described tree has it.
    const StructureNode tree = BuildStructureTree(summary, imports, contents);
    const auto Described = [&tree](std::string_view key) {
        const StructureNode* node = ChildByKey(tree, key);
        return node != nullptr ? DescribedJson(*node) : ordered_json(nullptr);
    };
    // A structure's counts alone: its other members are not made.
    const auto Counted = [&tree, &Described, lists](std::string_view key,
                                                    std::initializer_list<std::string_view> counts) {
        const StructureNode* node = ChildByKey(tree, key);
        if (lists == EntryLists::Listed || node == nullptr || node->Shape != JsonShape::Object) return Described(key);
        ordered_json object = ordered_json::object();
        for (const StructureNode& member : node->Extra) {
            if (std::find(counts.begin(), counts.end(), member.Key) != counts.end())
                object[member.Key] = DescribedJson(member);
        }
        return object;
    };
    const StructureNode* resources = ChildByKey(tree, "resources");
    const StructureNode* versionInfo = resources != nullptr ? ChildByKey(*resources, "versionInfo") : nullptr;
    const StructureNode* resourceRoot = resources != nullptr ? ChildByKey(*resources, "rootDirectory") : nullptr;

    const TSignatureInfo& signature = contents.Signature;
    const std::optional<bool> matches = signature.DigestMatches();
    ordered_json info = {
        // The name's bytes as the system holds them, not one byte a
        // character: JsonText keeps UTF-8 as it is and escapes other bytes.
        {"fileName", summary.FileName},
        {"fileSize", Unsigned(summary.FileSize)},
        {"fileSizeClamped", summary.FileSizeClamped},
        {"pe32plus", summary.IsPe32Plus()},
        {"pe32plusNote", NoteOrNull(Pe32PlusNote(summary))},
        {"dosHeader", Described("dosHeader")},
        {"header", std::move(header)},
        {"dataDirectories", std::move(directories)},
        {"sectionsTruncated", summary.SectionsTruncated},
        {"sectionsTruncatedNote", NoteOrNull(SectionsTruncatedNote(summary))},
        {"sections", Described("sections")},
        {"importsIncomplete", imports.Truncated},
        {"importsIncompleteReason", NoteOrNull(ImportLimitText(imports))},
        {"importsLimit", std::string(LimitKey(imports.Reason))},
        {"imports", Described("imports")},
        {"exports", Described("exports")},
        {"delayImports", Described("delayImports")},
        {"boundImports", Described("boundImports")},
        {"resources", Described("resources")},
        {"versionInfo", versionInfo != nullptr ? DescribedJson(*versionInfo) : ordered_json(nullptr)},
        {"resourceDirectory", resourceRoot != nullptr ? DescribedJson(*resourceRoot) : ordered_json(nullptr)},
        {"debug", Described("debug")},
        {"clr", Described("clr")},
        {"tls", Described("tls")},
        {"relocations", Counted("relocations", {"blocks", "entries"})},
        {"exception", Counted("exception", {"entryCount"})},
        {"loadConfig", Described("loadConfig")},
        {"overlay", Described("overlay")},
        {"dosStub", Described("dosStub")},
        {"richHeader", Described("richHeader")},
        {"computedChecksum",
         contents.ComputedChecksum ? ordered_json(*contents.ComputedChecksum) : ordered_json(nullptr)},
        {"hashes", Described("hashes")},
        {"signature", signature.HasTable() ? Described("signature") : ordered_json(nullptr)},
        {"signed", signature.Signed()},
        {"digestMatches", matches ? ordered_json(*matches) : ordered_json(nullptr)},
        {"authentihash", signature.Authentihash.empty() ? ordered_json(nullptr) : ordered_json(signature.Authentihash)},
        {"incomplete", IncompleteJson(contents)},
        {"warnings", WarningsJson(target)},
    };
    return info;
}

std::string FormatInfoJson(const LoadedTarget& target) { return JsonText(InfoJsonObject(target), 2) + '\n'; }
